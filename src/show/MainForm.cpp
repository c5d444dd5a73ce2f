#include "show/MainForm.h"

#include <cstdlib>

namespace pyrelume {

MainForm::MainForm(platform::Window& window, platform::TimeSource& time)
    : window_(window), timer_(time) {
    window_.SetCaption("Pyrelume");
    timer_.SetSpeed(50.0);
    timer_.SetMaxFPS(2000);
    timer_.SetEnabled(false);
    timer_.OnTimer = [this] { TimerTimer(); };
    timer_.OnProcess = [this] { TimerProcess(); };
}

void MainForm::FormCreate() {
    window_.SetClientSize(1024, 768);
    window_.SetFullscreen(true);
    timer_.SetEnabled(true);
    window_.SetPointerVisible(false);
    AwaitFirstMove = true;
}

void MainForm::FormDestroy() { window_.SetPointerVisible(true); }

void MainForm::FormKeyDown(std::uint16_t /*key*/) { window_.Close(); }

void MainForm::FormMouseMove(int x, int y) {
    if (AwaitFirstMove) {
        LastMouseX = x;
        LastMouseY = y;
        AwaitFirstMove = false;
    }
    // Measured against the previous event, not the first position: any number of small
    // moves never ends the show, one large one does.
    if (std::abs(LastMouseX - x) > kMouseTolerancePx ||
        std::abs(LastMouseY - y) > kMouseTolerancePx) {
        window_.Close();
    }
    LastMouseX = x;
    LastMouseY = y;
}

void MainForm::HandleEvent(const platform::WindowEvent& event) {
    switch (event.kind) {
    case platform::WindowEvent::Kind::KeyDown:
        FormKeyDown(event.key);
        break;
    case platform::WindowEvent::Kind::MouseMove:
        FormMouseMove(event.x, event.y);
        break;
    case platform::WindowEvent::Kind::CloseRequest:
        window_.Close();
        break;
    }
}

void MainForm::TimerTimer() { timer_.Process(); }

void MainForm::TimerProcess() {}

} // namespace pyrelume
