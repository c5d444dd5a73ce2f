// FakeWindow: a platform::Window that records what the show does to it.
#pragma once

#include "platform/Window.h"

#include <deque>
#include <string>
#include <vector>

namespace pyrelume::testing {

// Keeps the window's state in public fields: the setters store what they are given, the getters
// read it back, and a test can inspect or preset the same fields. Input runs the other way, with
// the test filling the event queue and PollEvent emptying it.
class FakeWindow : public platform::Window {
public:
    void SetCaption(const std::string& c) override { caption = c; }
    void SetClientSize(int w, int h) override {
        width = w;
        height = h;
    }
    void GetClientSize(int& w, int& h) const override {
        w = width;
        h = height;
    }
    void SetFullscreen(bool f) override { fullscreen = f; }
    void Show() override { shown = true; }
    void SetPointerVisible(bool v) override { pointerVisible = v; }
    void Close() override { open = false; }
    bool IsOpen() const override { return open; }
    // Hands out events oldest first; on an empty queue it returns false and leaves e untouched.
    bool PollEvent(platform::WindowEvent& e) override {
        if (events.empty()) return false;
        e = events.front();
        events.pop_front();
        return true;
    }
    void* NativeHandle() const override { return nullptr; }

    std::string caption;
    int width = 481;
    int height = 374;
    bool fullscreen = false;
    bool shown = false;
    bool pointerVisible = true;
    bool open = true;
    std::deque<platform::WindowEvent> events;
};

} // namespace pyrelume::testing
