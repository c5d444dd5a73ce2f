// FxLife: ticks, frames and the animation of one effect's life.
#include "FxLife.h"

#include "particles/ParticleManager.h"
#include "render/GraphicsLayer.h"
#include "show/HeadlessShow.h"

#include <cstdint>
#include <cstdio>
#include <vector>

namespace pyrekit {

bool WriteEffectLife(pyrelume::HeadlessShow& show, pyrelume::GraphicsLayer& graphics,
                     const std::string& path, const WebpOptions& options, bool progress,
                     int& frames, bool& cut, std::string& error) {
    // The show's tick as the effects see it (a float), so frames fall on the same ticks
    // on every machine.
    constexpr float kTick = pyrelume::ParticleManager::ShowTickSeconds;
    const pyrelume::ShowComponents& components = show.Components();
    const int width = components.Device.Width();
    const int height = components.Device.Height();
    AnimatedWebp animation;
    if (!animation.Begin(path, width, height, options, error)) return false;
    const long longest = static_cast<long>(kLongestLifeSeconds / kTick);
    const double ticksPerFrame = 1.0 / (kTick * options.fps);
    double nextFrame = ticksPerFrame;
    std::vector<std::uint32_t> argb(static_cast<std::size_t>(width) * height);
    std::vector<std::uint8_t> rgba(argb.size() * 4);
    cut = false;
    for (long tick = 1;; ++tick) {
        show.Tick(1);
        const bool over = components.RunningEffects() == 0;
        cut = !over && tick >= longest;
        // The last frame is the one after the last tick, due or not.
        if (tick + 1e-9 >= nextFrame || over || cut) {
            nextFrame += ticksPerFrame;
            const std::uint64_t presented = show.Host().FramesPresented();
            show.Step(0); // the frame as the ticks left it; no further tick is due
            if (show.Host().FramesPresented() == presented ||
                !graphics.ReadBackBuffer(argb.data(), width, height)) {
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
            if (progress && animation.Frames() % 25 == 0)
                std::fprintf(stderr, "\rfx preview: frame %d (%.1f s of the effect)",
                             animation.Frames(), tick * kTick);
        }
        if (over || cut) break;
    }
    if (progress && animation.Frames() >= 25) std::fprintf(stderr, "\n");
    frames = animation.Frames();
    return animation.Finish(error);
}

} // namespace pyrekit
