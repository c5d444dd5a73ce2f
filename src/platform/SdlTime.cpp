// SdlTime: the system time source on SDL's timer functions.
#include "platform/Time.h"

#include <SDL.h>

#include <thread>

namespace pyrelume::platform {

namespace {

class SdlTime final : public TimeSource {
public:
    bool CounterFrequency(std::int64_t& countsPerSecond) override {
        const Uint64 f = SDL_GetPerformanceFrequency();
        if (f == 0) return false;
        countsPerSecond = static_cast<std::int64_t>(f);
        return true;
    }
    std::int64_t Counter() override {
        return static_cast<std::int64_t>(SDL_GetPerformanceCounter());
    }
    std::uint32_t TickCountMs() override { return SDL_GetTicks(); }
    void SleepMs(std::uint32_t ms) override {
        if (ms == 0) {
            std::this_thread::yield(); // SDL_Delay(0) may return at once without yielding
        } else {
            SDL_Delay(ms);
        }
    }
};

} // namespace

TimeSource& SystemTime() {
    static SdlTime time;
    return time;
}

} // namespace pyrelume::platform
