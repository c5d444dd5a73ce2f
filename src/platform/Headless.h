// Headless: a window and a clock for running the show with nobody watching.
//
// The capture and soak tools drive the real director in a loop of their own: the window
// takes every request and reports no events, and the time source moves only when the
// tool steps it, so every frame lasts exactly as long as the tool says and a run with a
// fixed seed repeats exactly.
#pragma once

#include "platform/Time.h"
#include "platform/Window.h"

#include <cstdint>

namespace pyrelume::platform {

class HeadlessWindow : public Window {
public:
    void SetCaption(const std::string&) override {}
    void SetClientSize(int width, int height) override {
        width_ = width;
        height_ = height;
    }
    void GetClientSize(int& width, int& height) const override {
        width = width_;
        height = height_;
    }
    void SetFullscreen(bool) override {}
    void Show() override {}
    void SetPointerVisible(bool) override {}
    void Close() override { open_ = false; }
    bool IsOpen() const override { return open_; }
    bool PollEvent(WindowEvent&) override { return false; }
    void* NativeHandle() const override { return nullptr; }

private:
    int width_ = 0;
    int height_ = 0;
    bool open_ = true;
};

// A microsecond counter that advances only through Advance (sleeping advances it too,
// as a real sleep would).
class SteppedTime : public TimeSource {
public:
    static constexpr std::int64_t kFrequency = 1000000;

    bool CounterFrequency(std::int64_t& frequency) override {
        frequency = kFrequency;
        return true;
    }
    std::int64_t Counter() override { return counterUs_; }
    std::uint32_t TickCountMs() override { return static_cast<std::uint32_t>(counterUs_ / 1000); }
    void SleepMs(std::uint32_t ms) override { counterUs_ += static_cast<std::int64_t>(ms) * 1000; }

    void AdvanceUs(std::int64_t us) { counterUs_ += us; }

private:
    std::int64_t counterUs_ = 0;
};

} // namespace pyrelume::platform
