// FxLife: one effect's life in frames of their own moments, and its animation.
#include "FxLife.h"

#include "render/GraphicsLayer.h"
#include "show/HeadlessShow.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace pyrekit {

bool WriteEffectLife(pyrelume::HeadlessShow& show, pyrelume::GraphicsLayer& graphics,
                     const std::string& path, const WebpOptions& options, bool progress,
                     int& frames, bool& cut, std::string& error) {
    // A pass pays at most 32 ticks; a frame of a slow animation is run in parts of this
    // much, so that none is lost.
    constexpr std::int64_t kLongestPassUs = 500000;
    const pyrelume::ShowComponents& components = show.Components();
    const int width = components.Device.Width();
    const int height = components.Device.Height();
    AnimatedWebp animation;
    if (!animation.Begin(path, width, height, options, error)) return false;
    const auto longestUs = static_cast<std::int64_t>(kLongestLifeSeconds * 1e6);
    std::vector<std::uint32_t> argb(static_cast<std::size_t>(width) * height);
    std::vector<std::uint8_t> rgba(argb.size() * 4);
    cut = false;
    // The first pass of the clock pays no time: it starts the clock at the launch.
    show.Step(0);
    std::int64_t nowUs = 0;
    for (long frame = 1;; ++frame) {
        // Frame times in whole microseconds from the launch, not rounded frame by frame,
        // so frames fall on the same moments on every machine.
        const auto atUs = static_cast<std::int64_t>(std::llround(frame * 1e6 / options.fps));
        const std::int64_t gapUs = atUs - nowUs;
        const std::int64_t parts = (gapUs + kLongestPassUs - 1) / kLongestPassUs;
        const std::uint64_t presented = show.Host().FramesPresented();
        std::int64_t doneUs = 0;
        for (std::int64_t part = 1; part <= parts; ++part) {
            const std::int64_t toUs = gapUs * part / parts;
            show.Step(toUs - doneUs);
            doneUs = toUs;
        }
        nowUs = atUs;
        const bool over = components.RunningEffects() == 0;
        cut = !over && nowUs >= longestUs;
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
                         animation.Frames(), static_cast<double>(nowUs) / 1e6);
        if (over || cut) break;
    }
    if (progress && animation.Frames() >= 25) std::fprintf(stderr, "\n");
    frames = animation.Frames();
    return animation.Finish(error);
}

} // namespace pyrekit
