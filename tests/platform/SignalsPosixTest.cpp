// Ending on a signal: once the show's loop runs, SIGTERM asks the loop to end, and the
// show then ends in order (its sounds stopped, its effects freed) instead of being cut
// off by the deadline.
#include "platform/Signals.h"

#include "../sound/RecordingAudio.h"
#include "FakeTime.h"
#include "FakeWindow.h"
#include "render/RecordingGraphics.h"
#include "show/ShowHost.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace pyrelume {
namespace {

// The show's window as the platform makes it: once an end is requested, the next poll
// gives a close request.
struct EndingWindow : testing::FakeWindow {
    bool PollEvent(platform::WindowEvent& event) override {
        if (platform::EndRequested()) {
            event.kind = platform::WindowEvent::Kind::CloseRequest;
            return true;
        }
        return FakeWindow::PollEvent(event);
    }
};

// A counter that moves a tick each time it is read, so that the loop itself drives the
// show from frame to frame.
struct RunningTime : testing::FakeTime {
    std::int64_t Counter() override {
        AdvanceMs(20);
        return counter;
    }
};

constexpr int kSignalTick = 150; // three seconds of show: fireworks in the air
constexpr int kTicksToEnd = 10;  // a frame or two is all an orderly end takes
constexpr int kOrderlyExit = 3;  // not 0: the deadline ends the process with 0

// Runs a show through its own loop, raises SIGTERM from inside it and checks how it
// ends; exits with kOrderlyExit when all went as it should, else names what did not on
// stderr and exits with 1. Meant for a child process: the handlers and the flag are the
// process's.
[[noreturn]] void RunShowAndRaiseSigterm() {
    platform::InstallEndSignals();
    // The deadline must not end the show for it: the loop has to end by itself. A
    // blocked SIGALRM stays pending, so no end through the deadline can pass for one.
    sigset_t alarm;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    sigprocmask(SIG_BLOCK, &alarm, nullptr);

    std::string problems;
    RecordingGraphics graphics;
    testing::RecordingAudio audio;
    RunningTime time;
    EndingWindow window;
    FrontendOptions options;
    options.archive = std::string(PYRELUME_BUILD_DIR) + "/dist/Brightmoor.bas";
    options.archiveReadOnly = true;
    options.seed = 11;
    options.messageBox = [](const std::string&, const std::string&) {};
    {
        ShowHost host(window, time, graphics, audio, options);
        if (!host.Start()) {
            std::fputs("the show did not start\n", stderr);
            _exit(1);
        }
        int ticks = 0;
        int effectsAtSignal = 0;
        bool requested = false;
        std::size_t soundCallsAtSignal = 0;
        FrameClock& clock = host.Components().Timer;
        clock.OnProcess = [&, tick = clock.OnProcess] {
            tick();
            graphics.draws.clear(); // only the count of frames matters here
            ++ticks;
            if (ticks == kSignalTick) {
                effectsAtSignal = host.Components().RunningEffects();
                soundCallsAtSignal = audio.log.size();
                std::raise(SIGTERM);
                requested = platform::EndRequested();
            }
            if (ticks == kSignalTick + kTicksToEnd) {
                std::fputs(requested ? "the loop went on after SIGTERM\n"
                                     : "SIGTERM did not ask the loop to end, and it went on\n",
                           stderr);
                _exit(1);
            }
        };
        host.Run();
        if (!requested) problems += "the loop ended without SIGTERM asking it to\n";
        if (effectsAtSignal == 0) problems += "no effect was running when SIGTERM came\n";
        host.Stop();
        if (host.Components().Particles() != nullptr) problems += "the effects were not freed\n";
        int stops = 0;
        for (std::size_t i = soundCallsAtSignal; i < audio.log.size(); ++i)
            if (audio.log[i].rfind("ChannelStop ", 0) == 0 ||
                audio.log[i].rfind("SampleStop ", 0) == 0)
                ++stops;
        if (audio.live.empty() || stops != static_cast<int>(audio.live.size()))
            problems += "not every sound was stopped: " + std::to_string(stops) + " of " +
                        std::to_string(audio.live.size()) + "\n";
    }
    std::fputs(problems.empty() ? "the show ended in order\n" : problems.c_str(), stderr);
    _exit(problems.empty() ? kOrderlyExit : 1);
}

TEST(Signals, SigtermEndsTheRunningShowInOrder) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(RunShowAndRaiseSigterm(), ::testing::ExitedWithCode(kOrderlyExit),
                "the show ended in order");
}

} // namespace
} // namespace pyrelume
