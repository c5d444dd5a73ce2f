// pyrelaunch: the screensaver launcher's entry. Decides from the first argument whether
// to start the show, end at once or show the empty window "Form1" until it is closed.
//
// On Windows (Pyrelume.scr) this is a program of the GUI subsystem entered through SDL's
// WinMain, which hands main the command line as UTF-8 arguments; the show is started by
// the shell's "open" and its path is made with backslashes.
#include "launcher/Form1.h"
#include "platform/Process.h"
#include "platform/Window.h"

// Renames main to SDL_main where SDL brings the program's entry (Windows); nothing
// elsewhere.
#include <SDL_main.h>

#include <cstdio>

using pyrelume::Form1;
namespace platform = pyrelume::platform;

int main(int argc, char** argv) {
    const std::string_view firstArgument = argc > 1 && argv[1] != nullptr ? argv[1] : "";
    Form1 form(platform::OwnExecutablePath(), platform::ExecutableSuffix(), platform::StartProcess,
               platform::PathSeparator());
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
