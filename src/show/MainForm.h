// MainForm: the show's one window with its input rule and the frame clock.
//
// Any key, or a mouse move of more than 3 pixels on either axis between two mouse
// events, closes the window and so ends the show. The first move after the capture is
// armed only records the position, so the pointer's first report never ends the show.
// Relies on platform::Window (a fake in tests) and platform::TimeSource.
#pragma once

#include "platform/Time.h"
#include "platform/Window.h"
#include "show/FrameClock.h"

#include <cstdint>

namespace pyrelume {

class MainForm {
public:
    static constexpr int kInitialClientWidth = 481;
    static constexpr int kInitialClientHeight = 374;
    static constexpr int kMouseTolerancePx = 3;

    MainForm(platform::Window& window, platform::TimeSource& time);

    // Window events.
    void FormCreate();
    void FormDestroy();
    void FormKeyDown(std::uint16_t key);
    void FormMouseMove(int x, int y);
    // Routes one platform event to its handler.
    void HandleEvent(const platform::WindowEvent& event);

    // Clock events.
    void TimerTimer();
    void TimerProcess();

    FrameClock& Timer() { return timer_; }
    platform::Window& Window() { return window_; }

    // Input state.
    bool AwaitFirstMove = false;
    int LastMouseX = 0;
    int LastMouseY = 0;

private:
    platform::Window& window_;
    FrameClock timer_;
};

} // namespace pyrelume
