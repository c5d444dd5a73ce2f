// FakeTime: a platform::TimeSource whose counter moves only when a test says so.
#pragma once

#include "platform/Time.h"

#include <vector>

namespace pyrelume::testing {

class FakeTime : public platform::TimeSource {
public:
    // Microsecond counter by default; frequency 0 means "no high-resolution counter".
    explicit FakeTime(std::int64_t frequency = 1000000) : frequency_(frequency) {}

    bool CounterFrequency(std::int64_t& f) override {
        f = frequency_;
        return frequency_ != 0;
    }
    std::int64_t Counter() override { return counter; }
    std::uint32_t TickCountMs() override { return tickMs; }
    void SleepMs(std::uint32_t ms) override { sleeps.push_back(ms); }

    void AdvanceMs(double ms) {
        counter += static_cast<std::int64_t>(ms * static_cast<double>(frequency_) / 1000.0);
        tickMs += static_cast<std::uint32_t>(ms);
    }

    std::int64_t counter = 0;
    std::uint32_t tickMs = 0;
    std::vector<std::uint32_t> sleeps;

private:
    std::int64_t frequency_;
};

} // namespace pyrelume::testing
