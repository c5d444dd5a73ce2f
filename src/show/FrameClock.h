// FrameClock: paces the show's render frames and its fixed-rate process ticks.
//
// Runs as the idle step of the message loop, no thread and no timer of its own. Time is
// kept in 32-bit fixed point with 20 fraction bits ("12.20"): a time value v means
// v / 2^20 milliseconds and a tick count c means c / 2^20 ticks. Each frame pays its
// measured time into an accumulator as ticks; Process() runs the whole ticks owed and
// keeps the fraction, so the simulation always advances in equal steps. A frame owes at
// most 32 ticks: after a stall the show slows down rather than jumping.
//
// The frame cap bounds presented frames, not passes of the loop (an owner may skip
// frames that would repeat the picture on screen): the owner calls HoldFrame right
// before it presents, and the frame is held until MinFrameTime has passed since the
// last one went out. The hold is a sleep of whole milliseconds rounded up, so no frame
// comes early; a cap of more than 1000 frames a second, which whole milliseconds cannot
// keep, only gives up the time slice. The sleep falls into the next measurement.
//
// Relies on platform::TimeSource for the counter, the millisecond count and sleeping.
#pragma once

#include "platform/Time.h"

#include <cstdint>
#include <functional>

namespace pyrelume {

enum PerformancePrecision { ppHigh, ppLow };

class FrameClock {
public:
    static constexpr std::int32_t kOne = 1 << 20;        // 1.0 in 12.20
    static constexpr std::int32_t kMaxDelta = 32 * kOne; // at most 32 ticks per frame
    static constexpr std::int32_t kDisabledSleepMs = 5;

    // Sets Speed 60 and MaxFPS 100, picks the precision and takes the first stamp.
    explicit FrameClock(platform::TimeSource& time);

    double Speed() const { return speed_; }
    // Anything not >= 1 (NaN included) is stored as 1.
    void SetSpeed(double ticksPerSecond);
    std::int32_t MaxFPS() const { return maxFps_; }
    // Anything <= 0 is stored as 1.
    void SetMaxFPS(std::int32_t framesPerSecond);
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled) { enabled_ = enabled; }
    PerformancePrecision Precision() const { return precision_; }

    // One render frame; the owner calls Process() from inside it.
    std::function<void()> OnTimer;
    // One process tick of 1 / Speed seconds.
    std::function<void()> OnProcess;

    // One pass of the message loop's idle work; always sets done to false so that the
    // loop comes back at once.
    void IdleStep(bool& done);
    // Runs the whole ticks owed, keeping the fraction.
    void Process();
    // The frame cap, called by the owner right before it presents a frame: sleeps until
    // MinFrameTime has passed since the last frame went out.
    void HoldFrame();

    // Milliseconds until the accumulator owes the next tick, counted from the last
    // measurement and rounded up: how long a loop with nothing else to do sleeps, so
    // that the pass after the sleep runs the tick.
    int MsUntilNextTick() const;

    // Fixed-point state, readable for tests and tools.
    std::int32_t TickPeriod() const { return tickPeriod_; }
    std::int32_t MinFrameTime() const { return minFrameTime_; }
    std::int32_t Elapsed() const { return elapsed_; }
    std::int32_t Delta() const { return delta_; }
    std::int32_t Accumulator() const { return accumulator_; }
    // The part of the next tick owed beyond the whole ticks, 0 <= f < 1: where between
    // the last tick and the next one a frame drawn after Process stands in time.
    float TickFraction() const {
        return static_cast<float>(accumulator_ & (kOne - 1)) / static_cast<float>(kOne);
    }

private:
    void MeasureElapsed();
    // The stamp in the precision's own unit: counter counts, or milliseconds.
    std::int64_t Stamp();
    // 12.20 milliseconds from stamp `from` to stamp `to`; none when the clock went back,
    // the largest value when the span is longer than 12.20 holds.
    std::int32_t FixedSpan(std::int64_t from, std::int64_t to) const;

    platform::TimeSource& time_;
    double speed_ = 0.0;
    std::int32_t maxFps_ = 0;
    bool enabled_ = false;
    PerformancePrecision precision_ = ppLow;

    std::int32_t tickPeriod_ = 0;
    std::int32_t minFrameTime_ = 0;
    std::int64_t counterFrequency_ = 0;
    std::int64_t lastStamp_ = 0;
    // When the last presented frame was let go.
    std::int64_t frameStamp_ = 0;
    std::int32_t elapsed_ = 0;
    std::int32_t delta_ = 0;
    std::int32_t accumulator_ = 0;
    bool processed_ = false;
};

} // namespace pyrelume
