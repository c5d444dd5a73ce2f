// The frame clock: fixed-point periods, setter clamping and the ticks each frame runs.
#include "FakeTime.h"
#include "show/FrameClock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace pyrelume {
namespace {

using testing::FakeTime;

// A clock wired like the show's: each frame calls Process, each tick is counted.
struct ClockRig {
    explicit ClockRig(std::int64_t frequency = 1000000) : time(frequency), clock(time) {
        clock.SetSpeed(50);
        // The half-millisecond minimum frame is far below the 10 ms frames of the shortest tick
        // sequence, so the frame cap plays no part in those counts.
        clock.SetMaxFPS(2000);
        clock.SetEnabled(true);
        clock.OnTimer = [this] {
            ++frames;
            clock.Process();
        };
        clock.OnProcess = [this] { ++ticks; };
    }

    // Runs one idle pass after `ms` milliseconds and returns the ticks it ran.
    int Frame(double ms) {
        time.AdvanceMs(ms);
        const int before = ticks;
        // Starts true so that the check below proves IdleStep itself cleared it.
        bool done = true;
        clock.IdleStep(done);
        EXPECT_FALSE(done);
        return ticks - before;
    }

    // Must stay declared ahead of the clock: members are built in declaration order and the
    // clock's constructor takes this one.
    FakeTime time;
    FrameClock clock;
    int frames = 0;
    int ticks = 0;
};

TEST(FrameClockTest, PeriodsForSpeedAndFrameCap) {
    FakeTime time;
    FrameClock clock(time);
    EXPECT_EQ(clock.Speed(), 60.0);
    EXPECT_EQ(clock.MaxFPS(), 100);
    // Periods are milliseconds with 20 fractional bits: 1000 / 100 is 10 ms, and 10 * 1048576
    // gives this number. In the same way 50 ticks a second come to 20 ms and 2000 frames a second
    // to half a millisecond.
    EXPECT_EQ(clock.MinFrameTime(), 10485760);
    EXPECT_FALSE(clock.Enabled());
    clock.SetSpeed(50);
    clock.SetMaxFPS(2000);
    EXPECT_EQ(clock.TickPeriod(), 20971520);
    EXPECT_EQ(clock.MinFrameTime(), 524288);
}

TEST(FrameClockTest, SettersClampOutOfRangeValues) {
    FakeTime time;
    FrameClock clock(time);
    // Not-a-number is in the list because it fails every ordered comparison, so a plain test for
    // speed < 1 would let it through. Each value ends at 1 tick a second, a period of 1000 *
    // 1048576.
    for (double speed : {0.5, std::numeric_limits<double>::quiet_NaN(), 0.0, -5.0}) {
        clock.SetSpeed(speed);
        EXPECT_EQ(clock.Speed(), 1.0) << speed;
        EXPECT_EQ(clock.TickPeriod(), 1048576000);
    }
    for (int fps : {0, -5}) {
        clock.SetMaxFPS(fps);
        EXPECT_EQ(clock.MaxFPS(), 1) << fps;
    }
    // An absurd speed must not leave a zero period to divide by.
    clock.SetSpeed(std::numeric_limits<double>::infinity());
    EXPECT_GE(clock.TickPeriod(), 1);
}

TEST(FrameClockTest, PrecisionFollowsTheCounter) {
    FakeTime withCounter(1000000);
    FakeTime withoutCounter(0);
    EXPECT_EQ(FrameClock(withCounter).Precision(), ppHigh);
    EXPECT_EQ(FrameClock(withoutCounter).Precision(), ppLow);
}

TEST(FrameClockTest, FirstFrameRunsNoTick) {
    ClockRig rig;
    // Half a second would be 25 ticks, but the first frame has no earlier one to measure from. The
    // timer is raised all the same.
    EXPECT_EQ(rig.Frame(500), 0);
    EXPECT_EQ(rig.frames, 1);
}

TEST(FrameClockTest, TicksPerFrameSequences) {
    struct Case {
        const char* name;
        std::int64_t frequency; // 0: millisecond count
        double frameMs;
        std::vector<int> ticks; // ticks of frames 2, 3, ...
    };
    // At 50 ticks a second, 45 ms owe 2.25 ticks. With the whole ticks taken off each time, the
    // amounts due are 2.25, 2.5, 2.75 and 3.0, which gives 2, 2, 2, 3 and then starts over from
    // zero.
    const Case cases[] = {
        {"45 ms frames pay 2.25 ticks", 1000000, 45, {2, 2, 2, 3, 2, 2, 2, 3}},
        {"20 ms frames run one tick", 1000000, 20, {1, 1, 1, 1}},
        {"10 ms frames tick every second frame", 1000000, 10, {0, 1, 0, 1, 0, 1}},
        {"nanosecond counter", 1000000000, 45, {2, 2, 2, 3}},
        {"millisecond count", 0, 45, {2, 2, 2, 3}},
        {"one-second frame runs 32, not 50", 1000000, 1000, {32, 32}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClockRig rig(c.frequency);
        // Spends the first frame, which runs no tick, so the list begins with the second.
        rig.Frame(c.frameMs);
        std::vector<int> got;
        for (size_t i = 0; i < c.ticks.size(); ++i)
            got.push_back(rig.Frame(c.frameMs));
        EXPECT_EQ(got, c.ticks);
    }
}

TEST(FrameClockTest, TwentyMillisecondFrameLeavesNoFraction) {
    ClockRig rig;
    rig.Frame(20);
    EXPECT_EQ(rig.Frame(20), 1);
    EXPECT_EQ(rig.clock.Accumulator(), 0);
}

TEST(FrameClockTest, LongStallsNeverRunMoreThan32TicksOrANegativeNumber) {
    for (std::int64_t frequency :
         {std::int64_t{1000000}, std::int64_t{1000000000}, std::int64_t{0}}) {
        SCOPED_TRACE(frequency);
        ClockRig rig(frequency);
        rig.Frame(45);
        rig.Frame(45); // leaves a fraction in the accumulator
        // 2100 ms is just past what a signed 32-bit number holds in units of 1/1048576 ms, since
        // 2048 * 1048576 is already 2^31. A product narrowed too early could turn negative.
        for (double stall : {2100.0, 5000.0, 60000.0, 3600000.0}) {
            const int n = rig.Frame(stall);
            EXPECT_EQ(n, 32) << stall;
            EXPECT_EQ(rig.clock.Delta(), 32 << 20) << stall; // 32 ticks in 12.20
        }
        // The quarter tick from before the stalls is still there, so 1.25 ticks are due and one
        // runs; none of the time cut off by the limit is made up.
        EXPECT_EQ(rig.Frame(20), 1);
    }
}

// A paced show spends most of its time in the frame cap's sleep, so that is where a
// host's SIGSTOP usually finds it: the pause ends inside the sleep, the frame that slept
// runs its usual ticks and the next one pays the pause, at most 32 ticks; then the ticks
// keep time with the clock again.
TEST(FrameClockTest, AStopDuringTheFrameCapsSleepIsPaidAtTheLimit) {
    struct StoppableTime : FakeTime {
        double stopMs = 0; // added to the next sleep, then forgotten
        void SleepMs(std::uint32_t ms) override {
            FakeTime::SleepMs(ms);
            AdvanceMs(ms + stopMs);
            stopMs = 0;
        }
    };
    for (double stopMs : {3000.0, 5 * 60000.0}) {
        SCOPED_TRACE(stopMs);
        StoppableTime time;
        FrameClock clock(time);
        clock.SetSpeed(50);
        clock.SetMaxFPS(30); // a host's pace
        clock.SetEnabled(true);
        int ticks = 0;
        // As the show presents: the ticks, then the cap's hold, then the picture.
        clock.OnTimer = [&clock] {
            clock.Process();
            clock.HoldFrame();
        };
        clock.OnProcess = [&ticks] { ++ticks; };
        // Frames that work 5 ms each; returns the ticks they ran.
        auto frames = [&](int n) {
            const int before = ticks;
            for (int i = 0; i < n; ++i) {
                time.AdvanceMs(5);
                bool done = true;
                clock.IdleStep(done);
            }
            return ticks - before;
        };
        // The ticks of a stretch of frames, against the 20 ms ticks its time holds.
        auto keepsTime = [&](int n) {
            const std::int64_t start = time.counter;
            const int ran = frames(n);
            EXPECT_NEAR(ran, (time.counter - start) / 20000.0, 2.0);
        };
        frames(1);
        keepsTime(60);
        time.stopMs = stopMs;
        EXPECT_LE(frames(1), 2);
        EXPECT_EQ(frames(1), 32);
        keepsTime(60);
    }
}

TEST(FrameClockTest, CounterSteppingBackwardsCountsAsNoTime) {
    ClockRig rig;
    rig.Frame(20);
    // Five seconds at the rig's default of 1,000,000 counts a second.
    rig.time.counter -= 5000000;
    EXPECT_EQ(rig.Frame(0), 0);
    EXPECT_EQ(rig.clock.Delta(), 0);
}

TEST(FrameClockTest, DisabledClockRaisesNoTimerAndCausesNoBurstWhenEnabledAgain) {
    ClockRig rig;
    rig.Frame(20);
    rig.Frame(20);
    rig.clock.SetEnabled(false);
    for (int i = 0; i < 100; ++i)
        rig.Frame(20); // two seconds of disabled passes
    EXPECT_EQ(rig.frames, 2);
    EXPECT_EQ(rig.time.sleeps.back(), 5u);
    rig.clock.SetEnabled(true);
    // The disabled passes kept the time measurement up to date. Without that, two seconds would be
    // owed here and the frame would run into the 32-tick limit.
    EXPECT_EQ(rig.Frame(20), 1);
    EXPECT_EQ(rig.Frame(20), 1);
}

TEST(FrameClockTest, UnassignedProcessDropsWholeTicksAndKeepsTheFraction) {
    ClockRig rig;
    rig.clock.OnProcess = nullptr;
    rig.Frame(45);
    rig.Frame(45); // 2.25 owed: two dropped, a quarter kept
    EXPECT_EQ(rig.clock.Accumulator(), FrameClock::kOne / 4);
}

// The host sleeps MsUntilNextTick after a pass with nothing to draw: the pass after the
// sleep must run the tick, or the loop polls again and again until it comes.
TEST(FrameClockTest, TheWaitForTheNextTickEndsAtTheTick) {
    const struct {
        double sinceTickMs;
        int waitMs;
    } cases[] = {{0, 20}, {5, 15}, {12.5, 8}, {19.2, 1}, {19.99, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sinceTickMs);
        ClockRig rig;
        rig.Frame(0); // the first pass starts the count
        ASSERT_EQ(rig.Frame(20), 1);
        ASSERT_EQ(rig.Frame(c.sinceTickMs), 0);
        EXPECT_EQ(rig.clock.MsUntilNextTick(), c.waitMs);
        EXPECT_EQ(rig.Frame(rig.clock.MsUntilNextTick()), 1);
    }
}

TEST(FrameClockTest, FrameCapSleepsTheRestOfTheMinimumFrame) {
    FakeTime time;
    FrameClock clock(time);
    clock.SetEnabled(true);
    clock.SetMaxFPS(100); // 10 ms frames
    clock.OnTimer = [&clock] { clock.HoldFrame(); };
    time.AdvanceMs(3.5);
    bool done = false;
    clock.IdleStep(done);
    ASSERT_FALSE(time.sleeps.empty());
    // 6.5 ms rounded up to whole milliseconds: a shorter sleep would let the frame out
    // before its time.
    EXPECT_EQ(time.sleeps.back(), 7u);
}

// A time source whose sleeps take exactly as long as asked, and a clock wired like the
// show's: a pass that presents costs `costMs` of drawing and is held by the cap before
// it goes out; `due` says, pass by pass (cycled), whether the frame is presented or
// skipped as a repeat, and after a skipped pass the loop waits `waitMs` for the next
// tick, as the host does. Returns the times at which frames went out, in milliseconds
// from the first.
std::vector<double> PresentedFrameTimes(int cap, double costMs, const std::vector<bool>& due,
                                        double waitMs, int frames) {
    struct SleepingTime : testing::FakeTime {
        void SleepMs(std::uint32_t ms) override {
            FakeTime::SleepMs(ms);
            AdvanceMs(ms);
        }
    } time;
    FrameClock clock(time);
    clock.SetSpeed(50);
    clock.SetMaxFPS(cap);
    clock.SetEnabled(true);
    time.AdvanceMs(1000); // start-up: the first frame is not held
    std::size_t pass = 0;
    std::vector<double> presented;
    bool presents = false;
    clock.OnTimer = [&] {
        clock.Process();
        if (!presents) return;
        time.AdvanceMs(costMs);
        clock.HoldFrame();
        presented.push_back(static_cast<double>(time.counter) / 1000.0);
    };
    while (static_cast<int>(presented.size()) < frames && pass < 10000) {
        presents = due[pass++ % due.size()];
        bool done = true;
        clock.IdleStep(done);
        if (!presents) time.AdvanceMs(waitMs);
    }
    const double first = presented.empty() ? 0.0 : presented.front();
    for (double& t : presented)
        t -= first;
    return presented;
}

TEST(FrameClockTest, TheCapBoundsPresentedFramesNotPasses) {
    struct Case {
        const char* name;
        int cap;
        double costMs;
        std::vector<bool> due;
        double waitMs;
        std::vector<double> presented;
    };
    const Case cases[] = {
        {"5 a second, cheap frames: one every 200 ms", 5, 2, {true}, 0, {0, 200, 400, 600}},
        // 33.33 ms less 5 of drawing is 28.33, slept as 29.
        {"30 a second, 5 ms frames", 30, 5, {true}, 0, {0, 34, 68, 102, 136}},
        {"frames slower than the cap are never held", 30, 40, {true}, 0, {0, 40, 80, 120}},
        {"frames that cost nothing", 50, 0, {true}, 0, {0, 20, 40, 60}},
        {"20 a second", 20, 3, {true}, 0, {0, 50, 100, 150}},
        // Skipped repeats and the waits for the next tick between them do not restart
        // the minimum frame: it runs from the last presented frame.
        {"repeats skipped between frames", 30, 5, {true, false, false}, 8, {0, 34, 68, 102}},
        {"waits longer than the minimum frame", 30, 5, {true, false}, 40, {0, 45, 90, 135}},
        // The design's own 2000 a second: frames of a millisecond or more go out at once,
        // and a shorter one only gives up the time slice (whole milliseconds cannot keep
        // half a millisecond).
        {"2000 a second", 2000, 1, {true}, 0, {0, 1, 2, 3}},
        {"2000 a second, frames that cost nothing", 2000, 0, {true}, 0, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PresentedFrameTimes(c.cap, c.costMs, c.due, c.waitMs,
                                      static_cast<int>(c.presented.size())),
                  c.presented);
    }
}

// However frames and repeats fall, no second holds more presented frames than the cap.
TEST(FrameClockTest, NoSecondHoldsMoreFramesThanTheCap) {
    for (int cap : {5, 20, 30, 50, 60, 144, 240}) {
        for (double costMs : {0.0, 0.4, 3.7, 12.0}) {
            SCOPED_TRACE(::testing::Message() << cap << " a second, frames of " << costMs << " ms");
            const std::vector<double> times = PresentedFrameTimes(
                cap, costMs, {true, false, true, true, false, false}, 2.5, 3 * cap);
            for (std::size_t i = static_cast<std::size_t>(cap); i < times.size(); ++i)
                EXPECT_GE(times[i] - times[i - static_cast<std::size_t>(cap)], 1000.0) << i;
        }
    }
}

} // namespace
} // namespace pyrelume
