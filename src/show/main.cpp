// Pyrelume: the show program. With no arguments it runs in a full-screen window of its
// own and reads its archive from the working folder; a screensaver host's arguments or
// environment put it in its window instead (see ShowCommandLine.h).
#include "platform/Audio.h"
#include "platform/Process.h"
#include "platform/Signals.h"
#include "platform/SoundOwner.h"
#include "platform/Time.h"
#include "platform/Window.h"
#include "render/GlGraphics.h"
#include "show/MainForm.h"
#include "show/ShowCommandLine.h"
#include "show/ShowHost.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#ifndef PYRELUME_DATA_DIR
#define PYRELUME_DATA_DIR ""
#endif
#ifndef PYRELUME_VERSION
#define PYRELUME_VERSION "0"
#endif

namespace {

using namespace pyrelume;

// A show that starts at a cycle restart may wait this long for the one before it to
// let go of the sound.
constexpr int kSoundOwnerWaitMs = 1500;

int Fail(const std::string& text, int status) {
    std::fprintf(stderr, "Pyrelume: %s\n", text.c_str());
    return status;
}

std::string FindArchive(const ShowCommandLine& line) {
    if (line.archive) return *line.archive;
    if (!line.HackMode()) return "Brightmoor.bas";
    for (const std::string& candidate :
         ArchiveCandidates(platform::OwnExecutablePath(), PYRELUME_DATA_DIR)) {
        std::error_code ec;
        if (std::filesystem::is_regular_file(candidate, ec)) return candidate;
    }
    return {};
}

// A host may end the show the moment it has started it: the handlers go in before
// main, as soon as the program's own code runs.
[[gnu::constructor]] void InstallSignalsEarly() {
    platform::InstallEndSignals();
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    ShowCommandLine line;
    std::string error;
    if (!ParseShowCommandLine(args, std::getenv("XSCREENSAVER_WINDOW"), line, error))
        return Fail(error, 2);
    if (line.help) {
        std::fputs(ShowUsage().c_str(), stdout);
        return 0;
    }
    if (line.version) {
        std::printf("Pyrelume %s\n", PYRELUME_VERSION);
        return 0;
    }

    const std::string archive = FindArchive(line);
    if (archive.empty())
        return Fail("no Brightmoor.bas beside the program or in " PYRELUME_DATA_DIR
                    " (give --archive PATH)",
                    1);
    std::error_code ec;
    if (line.archive && !std::filesystem::is_regular_file(archive, ec))
        return Fail(archive + ": no such archive", 1);

    // With no session bus, SDL's D-Bus client would launch a stray bus daemon that writes
    // into the user's home: without a bus there is simply none.
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 0);
    // The show's own signal handlers are in place; SDL must not replace them, and a
    // screensaver must not keep the screensaver from starting.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");

    std::unique_ptr<platform::Window> window;
    if (line.HackMode()) {
        unsigned long xid = line.windowId;
        if (line.window == ShowWindow::Root && !platform::RootWindowId(xid, error))
            return Fail(error, 1);
        window = platform::CreateHostWindow(xid, error);
    } else {
        platform::WindowOptions options;
        options.caption = "Pyrelume";
        options.width = MainForm::kInitialClientWidth;
        options.height = MainForm::kInitialClientHeight;
        options.hidden = true; // shown once the form has set itself up
        window = platform::CreateSdlWindow(options, error);
    }
    if (!window) {
        if (line.HackMode()) return Fail(error, 1);
        platform::ShowMessageBox("Pyrelume", "Pyrelume: " + error);
        return 1;
    }

    GlOptions glOptions;
    glOptions.window = window->NativeHandle();
    const std::unique_ptr<GraphicsLayer> graphics = CreateGlGraphics(glOptions);

    const FrontendOptions frontend = FrontendOptionsFor(line, archive);
    // One show of the user's plays sound; volume 0 opens no device at all. Without an
    // audio device the show runs silent: the sound system reports to nobody.
    std::unique_ptr<platform::SoundOwner> soundOwner;
    if (frontend.volume > 0 && line.HackMode())
        soundOwner = platform::AcquireSoundOwner(platform::SoundOwnerName(), kSoundOwnerWaitMs);
    const bool sound = frontend.volume > 0 && (!line.HackMode() || soundOwner != nullptr);
    const std::unique_ptr<platform::Audio> audio =
        sound ? platform::CreateMixerAudio() : platform::CreateSilentAudio();

    int status = 0;
    {
        ShowHost host(*window, platform::SystemTime(), *graphics, *audio, frontend);
        const bool running = host.Start();
        // Under a host nobody can answer a failed start: end at once, non-zero, unless
        // the host took its window away while the show was starting.
        if (running || !line.HackMode()) {
            host.Run();
        } else {
            status = platform::HostWindowGone() ? 0 : 1;
        }
        host.Stop();
    }
    return status;
}
