// HeadlessShow: the show host with nobody watching, for tools and benchmarks.
//
// A window that takes every request and reports no events, and a clock that moves only
// when stepped: every frame lasts exactly as long as the caller says, so a run with a
// fixed seed repeats exactly. The graphics layer decides what is drawn (OpenGL on the
// offscreen driver for captures, the recording layer for soaks).
#pragma once

#include "platform/Headless.h"
#include "show/ShowHost.h"

#include <cstdint>
#include <string>

namespace pyrelume {

class HeadlessShow {
public:
    // options: archive, seed and the rest; the window-related ones are set here.
    HeadlessShow(GraphicsLayer& graphics, platform::Audio& audio, FrontendOptions options);

    // The director's start-up; false with the show's message in Failure().
    bool Start();
    // One pass of the loop after `us` microseconds: the frame and the ticks that came due.
    // Step(0) draws the state as it is (no tick comes due).
    void Step(std::int64_t us);
    // `count` of the director's process ticks with no frame between them: the effects
    // and the schedule move on exactly as over frames that took that long, only no
    // picture is drawn. A tool that looks at a late moment pays for no frame before it.
    void Tick(long long count);
    void Stop();

    const std::string& Failure() const { return failure_; }
    ShowHost& Host() { return host_; }
    // The window of no one: a caller may size it and tell the host (a Resized event).
    platform::HeadlessWindow& Window() { return window_; }
    const ShowComponents& Components() const { return host_.Components(); }

private:
    static FrontendOptions Headless(FrontendOptions options, std::string& failure);

    platform::HeadlessWindow window_;
    platform::SteppedTime time_;
    std::string failure_;
    ShowHost host_;
};

} // namespace pyrelume
