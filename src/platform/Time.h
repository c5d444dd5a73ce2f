// Time: the clock sources the frame clock paces the show with.
//
// TimeSource is the seam that lets tests drive the frame clock with exact frame times;
// SystemTime() is the real one (SDL's performance counter, millisecond count and delay).
#pragma once

#include <cstdint>

namespace pyrelume::platform {

class TimeSource {
public:
    virtual ~TimeSource() = default;
    // Counts per second of the high-resolution counter; false when there is none.
    virtual bool CounterFrequency(std::int64_t& countsPerSecond) = 0;
    virtual std::int64_t Counter() = 0;
    // Milliseconds since some fixed start; wraps after about 49 days.
    virtual std::uint32_t TickCountMs() = 0;
    // Sleeps whole milliseconds; 0 only gives up the rest of the time slice.
    virtual void SleepMs(std::uint32_t ms) = 0;
};

TimeSource& SystemTime();

} // namespace pyrelume::platform
