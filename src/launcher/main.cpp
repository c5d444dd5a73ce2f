// pyrelaunch: the screensaver launcher's entry. Decides from the first argument whether
// to start the show, end at once or show the empty window "Form1" until it is closed.
#include "launcher/Form1.h"
#include "platform/Process.h"
#include "platform/Window.h"

#include <cstdio>

using pyrelume::Form1;
namespace platform = pyrelume::platform;

int main(int argc, char** argv) {
    const std::string_view firstArgument = argc > 1 && argv[1] != nullptr ? argv[1] : "";
    Form1 form(platform::OwnExecutablePath(), platform::ExecutableSuffix(), platform::StartProcess);
    if (form.FormCreate(firstArgument)) return 0;

    platform::WindowOptions options;
    options.caption = Form1::Caption;
    options.width = Form1::ClientWidth;
    options.height = Form1::ClientHeight;
    std::string error;
    const auto window = platform::CreateSdlWindow(options, error);
    if (!window) {
        std::fprintf(stderr, "pyrelaunch: %s\n", error.c_str());
        return 1;
    }
    window->Show();
    platform::RunMessageLoop(
        *window,
        [&window](const platform::WindowEvent& event) {
            if (event.kind == platform::WindowEvent::Kind::CloseRequest) window->Close();
        },
        [] {
            // The window has nothing to draw or animate: wait for the user without
            // spinning a core.
            return 100;
        });
    return 0;
}
