// FxLife: ticks, frames and the animation of one effect's life.
#include "FxLife.h"

#include "particles/ParticleManager.h"
#include "render/GraphicsLayer.h"
#include "render/RenderDevice.h"

#include <cstdint>
#include <cstdio>
#include <vector>

namespace pyrekit {

bool WriteEffectLife(pyrelume::ParticleManager& manager, pyrelume::RenderDevice& device,
                     pyrelume::GraphicsLayer& graphics, const std::string& path,
                     const WebpOptions& options, int& frames, bool& cut, std::string& error) {
    constexpr float kTick = pyrelume::ParticleManager::ShowTickSeconds;
    const int width = device.Width();
    const int height = device.Height();
    AnimatedWebp animation;
    if (!animation.Begin(path, width, height, options, error)) return false;
    const long longest = static_cast<long>(kLongestLifeSeconds / kTick);
    const double ticksPerFrame = 1.0 / (kTick * options.fps);
    double nextFrame = ticksPerFrame;
    std::vector<std::uint32_t> argb(static_cast<std::size_t>(width) * height);
    std::vector<std::uint8_t> rgba(argb.size() * 4);
    cut = false;
    for (long tick = 1;; ++tick) {
        manager.Update(kTick);
        const bool over = manager.Count() == 0;
        cut = !over && tick >= longest;
        // The last frame is the one after the last tick, due or not.
        if (tick + 1e-9 >= nextFrame || over || cut) {
            nextFrame += ticksPerFrame;
            if (!device.Render(0, true) || !graphics.ReadBackBuffer(argb.data(), width, height)) {
                error = path + ": cannot draw the frame: " + graphics.LastError();
                return false;
            }
            for (std::size_t i = 0; i < argb.size(); ++i) {
                rgba[i * 4 + 0] = static_cast<std::uint8_t>(argb[i] >> 16);
                rgba[i * 4 + 1] = static_cast<std::uint8_t>(argb[i] >> 8);
                rgba[i * 4 + 2] = static_cast<std::uint8_t>(argb[i]);
                rgba[i * 4 + 3] = 255; // the screen has no transparency
            }
            if (!animation.AddFrame(rgba.data(), error)) return false;
            if (animation.Frames() % 25 == 0)
                std::fprintf(stderr, "\rfx preview: frame %d (%.1f s of the effect)",
                             animation.Frames(), tick * kTick);
        }
        if (over || cut) break;
    }
    if (animation.Frames() >= 25) std::fprintf(stderr, "\n");
    frames = animation.Frames();
    return animation.Finish(error);
}

} // namespace pyrekit
