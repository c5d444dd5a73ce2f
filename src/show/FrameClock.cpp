#include "show/FrameClock.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace pyrelume {

namespace {

constexpr double kMsInFixed = 1048576000.0; // 1000 ms * 2^20
constexpr std::int32_t kMaxElapsed = std::numeric_limits<std::int32_t>::max();

std::int32_t RoundToFixed(double value) {
    const double r = std::nearbyint(value);
    if (r >= static_cast<double>(kMaxElapsed)) return kMaxElapsed;
    // A period of 0 would divide by zero when the frame's ticks are computed (a Speed
    // of more than 2^30 ticks per second); one 2^-20 ms is the shortest that works.
    if (r < 1.0) return 1;
    return static_cast<std::int32_t>(r);
}

} // namespace

FrameClock::FrameClock(platform::TimeSource& time) : time_(time) {
    SetSpeed(60.0);
    SetMaxFPS(100);
    precision_ =
        time_.CounterFrequency(counterFrequency_) && counterFrequency_ > 0 ? ppHigh : ppLow;
    lastStamp_ = Stamp();
    frameStamp_ = lastStamp_;
}

void FrameClock::SetSpeed(double ticksPerSecond) {
    speed_ = ticksPerSecond >= 1.0 ? ticksPerSecond : 1.0;
    tickPeriod_ = RoundToFixed(kMsInFixed / speed_);
}

void FrameClock::SetMaxFPS(std::int32_t framesPerSecond) {
    maxFps_ = framesPerSecond > 0 ? framesPerSecond : 1;
    // A very high cap rounds to 0: no frame is ever held back.
    const double t = std::nearbyint(kMsInFixed / maxFps_);
    minFrameTime_ = static_cast<std::int32_t>(t);
}

std::int64_t FrameClock::Stamp() {
    return precision_ == ppHigh ? time_.Counter() : std::int64_t{time_.TickCountMs()};
}

// 12.20 milliseconds cover about 2047 ms. A longer gap between two passes (a slow
// start-up, a stopped process) saturates at the largest value, which is worth the
// full 32 ticks; a counter that steps backwards counts as no time at all.
std::int32_t FrameClock::FixedSpan(std::int64_t from, std::int64_t to) const {
    if (precision_ == ppHigh) {
        const std::int64_t counts = to - from;
        if (counts <= 0) return 0;
        // 128-bit product: counts * 2^20 * 1000 overflows 64 bits after a few seconds
        // of a nanosecond counter.
        const __int128 fixed = static_cast<__int128>(counts) * 1048576000 / counterFrequency_;
        return fixed > kMaxElapsed ? kMaxElapsed : static_cast<std::int32_t>(fixed);
    }
    // Unsigned: survives the wrap of the millisecond count.
    const std::uint32_t ms = static_cast<std::uint32_t>(to) - static_cast<std::uint32_t>(from);
    return ms > static_cast<std::uint32_t>(kMaxElapsed / kOne)
               ? kMaxElapsed
               : static_cast<std::int32_t>(ms) * kOne;
}

void FrameClock::MeasureElapsed() {
    const std::int64_t now = Stamp();
    elapsed_ = FixedSpan(lastStamp_, now);
    lastStamp_ = now;
}

// Measured from the last frame that went out, not from the last pass: a pass that
// presents nothing (a repeat skipped, a wait for the next tick) must not restart the
// minimum frame, or frames come twice as often as the cap allows. Held right before the
// frame is presented, so frames go out MinFrameTime apart whatever their drawing cost.
void FrameClock::HoldFrame() {
    const std::int64_t now = Stamp();
    const std::int32_t since = FixedSpan(frameStamp_, now);
    frameStamp_ = now;
    if (minFrameTime_ <= since) return;
    // Rounded up: a sleep a fraction of a millisecond short would let every frame out
    // early, and the cap would not hold. A frame shorter than a millisecond cannot be
    // kept that way: it only gives up the time slice.
    const std::int32_t shortMs =
        minFrameTime_ < kOne ? 0 : (minFrameTime_ - since + kOne - 1) / kOne;
    time_.SleepMs(static_cast<std::uint32_t>(shortMs));
    if (shortMs > 0) frameStamp_ = Stamp();
}

void FrameClock::IdleStep(bool& done) {
    done = false;
    MeasureElapsed();
    if (!enabled_) {
        time_.SleepMs(kDisabledSleepMs);
        return;
    }
    const std::int64_t delta = static_cast<std::int64_t>(elapsed_) * kOne / tickPeriod_;
    delta_ = delta > kMaxDelta ? kMaxDelta : static_cast<std::int32_t>(delta);
    if (processed_) {
        accumulator_ += delta_;
        processed_ = false;
    }
    if (OnTimer) OnTimer();
}

void FrameClock::Process() {
    processed_ = true;
    const std::int32_t n = accumulator_ / kOne;
    if (n >= 1) {
        if (OnProcess) {
            for (std::int32_t i = 0; i < n; ++i)
                OnProcess();
        }
        accumulator_ &= kOne - 1;
    }
}

int FrameClock::MsUntilNextTick() const {
    const std::int64_t owed = std::max<std::int64_t>(0, kOne - accumulator_);
    // ticks (12.20) x ms per tick (12.20) -> ms (12.20 x 2^20), rounded up: a wait cut
    // short wakes the loop before the tick, and it then polls without pause until the
    // tick comes (a fraction of a millisecond at every frame, hundreds of passes).
    constexpr std::int64_t kWholeMs = std::int64_t{1} << 40;
    return static_cast<int>((owed * tickPeriod_ + kWholeMs - 1) >> 40);
}

} // namespace pyrelume
