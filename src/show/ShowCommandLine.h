// ShowCommandLine: the show program's arguments and where it draws.
//
// With no arguments and no host window the show runs as it always has: its own
// full-screen window, the archive "Brightmoor.bas" of the working folder, input ends
// it. A screensaver host's conventions put it in hack mode: `--window-id N` (hex 0x...
// or decimal) first, else $XSCREENSAVER_WINDOW, else `--root` (the root window). In hack
// mode the host's window is drawn into and left as the host made it, input is the
// host's, failures are one line on stderr, the archive is only read and is found from
// the program's own location, frames are capped at 30 per second and each is drawn at
// its own time between two ticks (smooth motion). With --vsync the display paces the
// frames, each one smooth, and the cap (240 unless given) only guards against a driver
// that does not wait.
//
// Every option is accepted in both modes, as `--opt value` or `--opt=value` (and with
// one dash, as hosts write them); its default in hack mode is the one the screensaver
// settings dialog assumes.
#pragma once

#include "show/ShowHost.h"

#include <optional>
#include <string>
#include <vector>

namespace pyrelume {

enum class ShowWindow { Own, Host, Root };

// Which graphics layer draws: the processor, OpenGL, or (auto) the processor wherever no
// graphics card drives the display.
enum class Renderer { Auto, Cpu, Gl };

struct ShowCommandLine {
    ShowWindow window = ShowWindow::Own;
    unsigned long windowId = 0; // ShowWindow::Host
    std::optional<int> fpsCap;  // 1..240
    std::optional<int> volume;  // 0..100
    std::uint32_t seed = 0;     // 0: a new show every run
    bool overlay = false;
    std::optional<std::string> archive;
    bool letterbox = false;
    bool vsync = false;
    // --smooth / --no-smooth; none: on in hack mode and with --vsync, off in the own
    // window, which keeps whole-tick frames unless asked.
    std::optional<bool> smooth;
    Resolution resolution = Resolution::Auto;
    bool burstSounds = false;
    Renderer renderer = Renderer::Auto;
    bool help = false;
    bool version = false;

    bool HackMode() const { return window != ShowWindow::Own; }
};

// Defaults of hack mode (equal to the screensaver settings' defaults).
constexpr int kHackFpsCap = 30;
constexpr int kDefaultVolume = 50;
constexpr int kMaxFpsCap = 240;

// Reads args (without the program name); xscreensaverWindow is the environment's
// XSCREENSAVER_WINDOW or null. False with one line naming the problem in `error`.
bool ParseShowCommandLine(const std::vector<std::string>& args, const char* xscreensaverWindow,
                          ShowCommandLine& line, std::string& error);

// "auto", "cpu" or "gl"; false for anything else.
bool ParseRenderer(const std::string& text, Renderer& renderer);

// The layer that draws: the one asked for, or for auto the processor unless a graphics
// card drives the display.
Renderer ChooseRenderer(Renderer asked, bool graphicsCard);

// The same in a build that may lack the GL layer (glBuilt false): then every choice is
// the processor, and asking for gl explicitly leaves in `note` the one line that says so
// (empty otherwise).
Renderer ChooseRenderer(Renderer asked, bool graphicsCard, bool glBuilt, std::string& note);

// A window id as hosts write it: 0x... in hex, else decimal; false for anything else.
bool ParseWindowId(const std::string& text, unsigned long& id);

// The frontend options of a parsed command line; `archive` is the archive to open.
FrontendOptions FrontendOptionsFor(const ShowCommandLine& line, const std::string& archive);

// Where hack mode looks for the archive when none is named: in the folder above the
// program (the launcher's layout, as in the build's dist/: Brightmoor.bas beside
// Pyrelume.scr and Quorvane/Pyrelume), beside the program,
// in share/pyrelume of the prefix it is installed under (libexec/xscreensaver/pyrelume),
// then the data folder the build was configured for.
std::vector<std::string> ArchiveCandidates(const std::string& programPath,
                                           const std::string& dataDir);

// The text of --help.
std::string ShowUsage();

} // namespace pyrelume
