// HeadlessShow: a stepped clock and a window of no one around the show host.
#include "show/HeadlessShow.h"

#include <utility>

namespace pyrelume {

// Runs the show host on a window and clock the caller controls, with the window options forced and
// the message box replaced by one that stores its text.
FrontendOptions HeadlessShow::Headless(FrontendOptions options, std::string& failure) {
    options.ownWindow = false;
    options.letterbox = true;
    options.inputEndsShow = false;
    options.messageBox = [&failure](const std::string&, const std::string& text) {
        failure = text;
    };
    return options;
}

HeadlessShow::HeadlessShow(GraphicsLayer& graphics, platform::Audio& audio, FrontendOptions options)
    : host_(window_, time_, graphics, audio, Headless(std::move(options), failure_)) {}

bool HeadlessShow::Start() {
    return host_.Start();
}

void HeadlessShow::Step(std::int64_t us) {
    // The clock moves first, so the pass sees the new time.
    time_.AdvanceUs(us);
    host_.IdleStep();
}

void HeadlessShow::Tick(long long count) {
    MainForm& form = host_.Form();
    // After a failed start there is no director to tick, and the call does nothing.
    if (!form.Running()) return;
    for (long long i = 0; i < count; ++i)
        form.TimerProcess();
}

void HeadlessShow::Stop() {
    if (host_.Form().Running()) host_.Stop();
}

} // namespace pyrelume
