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
        bool done = true;
        clock.IdleStep(done);
        EXPECT_FALSE(done);
        return ticks - before;
    }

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
        for (double stall : {2100.0, 5000.0, 60000.0, 3600000.0}) {
            const int n = rig.Frame(stall);
            EXPECT_EQ(n, 32) << stall;
            EXPECT_EQ(rig.clock.Delta(), 32 << 20) << stall; // 32 ticks in 12.20
        }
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
        clock.OnTimer = [&clock] { clock.Process(); };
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

TEST(FrameClockTest, FrameCapSleepsTheRestOfTheMinimumFrame) {
    FakeTime time;
    FrameClock clock(time);
    clock.SetEnabled(true);
    clock.SetMaxFPS(100); // 10 ms frames
    time.AdvanceMs(3.5);
    bool done = false;
    clock.IdleStep(done);
    ASSERT_FALSE(time.sleeps.empty());
    EXPECT_EQ(time.sleeps.back(), 6u); // 6.5 ms truncated to whole milliseconds
}

} // namespace
} // namespace pyrelume
