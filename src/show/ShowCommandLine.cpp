// ShowCommandLine: parsing the show's arguments and choosing its window.
#include "show/ShowCommandLine.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace pyrelume {

namespace {

// long long, not long: long has 32 bits on some systems (Windows), too few for a seed.
bool ParseInt(const std::string& text, long long low, long long high, long long& value) {
    // Twelve characters leave room for the longest bound used here, 4294967295 with its ten
    // digits, plus a sign. Longer text is refused unread, even when zero padding is all that makes
    // it long.
    if (text.empty() || text.size() > 12) return false;
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so a value left by an
    // earlier call would look like a failure here.
    errno = 0;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    // A stop before the terminator means trailing text, as in "30fps", or no digits, where end
    // stays at the start. The caller's value is written only after every check has passed.
    if (errno != 0 || *end != '\0' || v < low || v > high) return false;
    value = v;
    return true;
}

// "--opt" and "-opt" are the same option; "--opt=value" carries its value.
std::string OptionName(const std::string& arg, std::optional<std::string>& inlineValue) {
    std::string name = arg;
    // The two-dash test has to come first, because "--fps" also begins with a single dash and
    // would otherwise keep one of them in its name.
    if (name.rfind("--", 0) == 0) {
        name = name.substr(2);
    } else if (name.rfind("-", 0) == 0 && name.size() > 1) {
        name = name.substr(1);
    } else {
        // An empty name tells the caller that the argument is no option. A lone "-" ends here, and
        // a bare "--" gives the same result through the first branch.
        return {};
    }
    // Only the first '=' splits, so "--archive=a=b" gives the name "archive" and the value "a=b".
    // "--archive=" gives a value that is present but empty, which keeps the caller from taking the
    // next argument instead.
    const auto eq = name.find('=');
    if (eq != std::string::npos) {
        // The value has to be copied out before the resize below cuts it off the name.
        inlineValue = name.substr(eq + 1);
        name.resize(eq);
    }
    return name;
}

} // namespace

bool ParseWindowId(const std::string& text, unsigned long& id) {
    // Twenty characters hold the largest 64-bit number in decimal, 18446744073709551615. Where
    // unsigned long is narrower, the errno check below catches what does not fit.
    if (text.empty() || text.size() > 20) return false;
    // The prefix needs at least one character after it: "0x" alone is read as decimal, stops at
    // the 'x' and is refused.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char* digits = text.c_str() + (hex ? 2 : 0);
    // strtoul would skip a leading space and accept a sign, turning "-1" into a huge id by
    // wrapping, so the first character after any prefix is tested by hand.
    if (*digits == '\0' || *digits == '-' || *digits == '+' || *digits == ' ') return false;
    char* end = nullptr;
    errno = 0;
    // The base is given outright and not left to strtoul, so a leading zero does not mean octal:
    // "010" is window 10.
    const unsigned long v = std::strtoul(digits, &end, hex ? 16 : 10);
    // Zero is refused like malformed text, so an accepted id is nonzero; on failure the caller's
    // id keeps its old value.
    if (errno != 0 || *end != '\0' || v == 0) return false;
    id = v;
    return true;
}

// The match is exact and case-sensitive, and renderer stays unchanged when the word is not
// recognised.
bool ParseRenderer(const std::string& text, Renderer& renderer) {
    if (text == "auto") {
        renderer = Renderer::Auto;
    } else if (text == "cpu") {
        renderer = Renderer::Cpu;
    } else if (text == "gl") {
        renderer = Renderer::Gl;
    } else {
        return false;
    }
    return true;
}

Renderer ChooseRenderer(Renderer asked, bool graphicsCard) {
    // An explicit choice wins whatever the hardware; graphicsCard counts for Auto alone.
    if (asked != Renderer::Auto) return asked;
    return graphicsCard ? Renderer::Gl : Renderer::Cpu;
}

Renderer ChooseRenderer(Renderer asked, bool graphicsCard, bool glBuilt, std::string& note) {
    // Clearing first keeps a message from an earlier call from being taken for this one's.
    note.clear();
    if (glBuilt) return ChooseRenderer(asked, graphicsCard);
    // Only an explicit request for gl is explained. Auto falls back to the processor without a
    // note, since nothing the user asked for was denied.
    if (asked == Renderer::Gl)
        note = "OpenGL is not available in this build; drawing on the processor";
    return Renderer::Cpu;
}

// Arguments are read left to right, and a repeated option overrides its earlier value. The first
// problem ends the parse, so after false the line may be partly filled. --help and --version only
// set flags, and a bad argument after them still fails the whole parse.
bool ParseShowCommandLine(const std::vector<std::string>& args, const char* xscreensaverWindow,
                          ShowCommandLine& line, std::string& error) {
    line = ShowCommandLine{};
    bool root = false;
    // The id and the root flag are kept aside until the loop ends, so the choice of window depends
    // on precedence and not on the order of the arguments.
    std::optional<unsigned long> windowId;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        std::optional<std::string> inlineValue;
        const std::string name = OptionName(arg, inlineValue);
        if (name.empty()) {
            error = "unexpected argument '" + arg + "' (see --help)";
            return false;
        }
        // Options listed here take no value. A new option needs its name in this list or the next
        // one, or it is refused as unknown before its branch is reached.
        const bool flag = name == "root" || name == "fps" || name == "letterbox" ||
                          name == "vsync" || name == "smooth" || name == "no-smooth" ||
                          name == "burst-sounds" || name == "help" || name == "h" ||
                          name == "version";
        const bool known = flag || name == "window-id" || name == "fps-cap" || name == "volume" ||
                           name == "seed" || name == "archive" || name == "resolution" ||
                           name == "renderer";
        // Unknown names are refused before a value is fetched, so the message names the option
        // itself and not a missing value.
        if (!known) {
            error = "unknown option '" + arg + "' (see --help)";
            return false;
        }
        if (flag) {
            if (inlineValue) {
                error = "--" + name + " takes no value";
                return false;
            }
            if (name == "root") root = true;
            if (name == "fps") line.overlay = true;
            if (name == "letterbox") line.letterbox = true;
            if (name == "vsync") line.vsync = true;
            // The two smooth options write the same field, so the later one wins; with neither,
            // the field stays empty and FrontendOptionsFor picks the default.
            if (name == "smooth") line.smooth = true;
            if (name == "no-smooth") line.smooth = false;
            if (name == "burst-sounds") line.burstSounds = true;
            if (name == "help" || name == "h") line.help = true;
            if (name == "version") line.version = true;
            continue;
        }
        std::string value;
        if (inlineValue) {
            value = *inlineValue;
        } else if (i + 1 < args.size()) {
            // Advancing i consumes the value, so the loop does not read it again as an option. It
            // is taken even if it starts with a dash: "--volume --fps" fails because "--fps" is
            // not a number.
            value = args[++i];
        } else {
            error = "--" + name + " needs a value";
            return false;
        }
        long long number = 0;
        if (name == "window-id") {
            unsigned long id = 0;
            if (!ParseWindowId(value, id)) {
                error = "--window-id: '" + value + "' is not a window id (0x... or decimal)";
                return false;
            }
            windowId = id;
        } else if (name == "fps-cap") {
            // The upper bound comes from kMaxFpsCap, but the message and the help text spell out
            // 240, so all three have to change together.
            if (!ParseInt(value, 1, kMaxFpsCap, number)) {
                error = "--fps-cap: '" + value + "' is not a whole number from 1 to 240";
                return false;
            }
            line.fpsCap = static_cast<int>(number);
        } else if (name == "volume") {
            if (!ParseInt(value, 0, 100, number)) {
                error = "--volume: '" + value + "' is not a whole number from 0 to 100";
                return false;
            }
            line.volume = static_cast<int>(number);
        } else if (name == "seed") {
            // The upper bound is the largest 32-bit unsigned value, so the cast below loses
            // nothing.
            if (!ParseInt(value, 0, 4294967295LL, number)) {
                error = "--seed: '" + value + "' is not a whole number from 0 to 4294967295";
                return false;
            }
            line.seed = static_cast<std::uint32_t>(number);
        } else if (name == "archive") {
            if (value.empty()) {
                error = "--archive: the path is empty";
                return false;
            }
            line.archive = value;
        } else if (name == "renderer") {
            if (!ParseRenderer(value, line.renderer)) {
                error = "--renderer: '" + value + "' is none of auto, cpu and gl";
                return false;
            }
        } else if (name == "resolution") {
            // Resolution::Auto has no word of its own: it is what remains when the option is left
            // out.
            if (value == "native") {
                line.resolution = Resolution::Native;
            } else if (value == "stage") {
                line.resolution = Resolution::Stage;
            } else {
                error = "--resolution: '" + value + "' is neither native nor stage";
                return false;
            }
        }
    }
    // With "--root --window-id 0x2a" this branch wins and the window is Host with id 42; the
    // environment variable is then not even checked.
    if (windowId) {
        line.window = ShowWindow::Host;
        line.windowId = *windowId;
    } else if (xscreensaverWindow != nullptr && *xscreensaverWindow != '\0') {
        unsigned long id = 0;
        // A malformed variable is an error even when --root was given, rather than a silent fall
        // to the root window.
        if (!ParseWindowId(xscreensaverWindow, id)) {
            error =
                std::string("XSCREENSAVER_WINDOW: '") + xscreensaverWindow + "' is not a window id";
            return false;
        }
        line.window = ShowWindow::Host;
        line.windowId = id;
    } else if (root) {
        line.window = ShowWindow::Root;
    }
    return true;
}

FrontendOptions FrontendOptionsFor(const ShowCommandLine& line, const std::string& archive) {
    FrontendOptions options;
    options.archive = archive;
    // Only the show's own default archive may be written in place of a missing one, as
    // it always was; a named one, or any in hack mode, is only read.
    options.archiveReadOnly = line.HackMode() || line.archive.has_value();
    // Zero means a new show each run, so the seed is left as FrontendOptions makes it and
    // ShowComponents::ClockSeed can read the clock.
    if (line.seed != 0) options.seed = line.seed;
    // With vsync the display sets the pace; the cap stays only as a guard against a
    // driver that presents at once.
    options.frameCap = line.fpsCap.value_or(line.vsync        ? kMaxFpsCap
                                            : line.HackMode() ? kHackFpsCap
                                                              : 0);
    // value_or tests for presence, not for zero: "--root" alone gives 50, while "--root --volume
    // 0" stays 0.
    options.volume = line.volume.value_or(line.HackMode() ? kDefaultVolume : 100);
    options.overlay = line.overlay;
    options.inputEndsShow = !line.HackMode();
    // ShowHost derives full screen from this: a host's window is used as windowed, and its back
    // buffer need not match a display mode.
    options.ownWindow = !line.HackMode();
    // The show's own window keeps the letterboxed stage with or without the option; only in hack
    // mode does the flag change anything.
    options.letterbox = !line.HackMode() || line.letterbox;
    options.vsync = line.vsync;
    // An explicit --no-smooth is a present false, so it holds even in hack mode or with --vsync.
    options.smooth = line.smooth.value_or(line.HackMode() || line.vsync);
    options.resolution = line.resolution;
    options.burstSounds = line.burstSounds;
    if (line.HackMode()) {
        // Nobody can press a key for a modal box under a host: one line on stderr.
        options.messageBox = [](const std::string&, const std::string& text) {
            std::fprintf(stderr, "Pyrelume: %s\n", text.c_str());
        };
    }
    return options;
}

// Paths are returned in the order to try them, and none is tested for existence here. For
// /opt/libexec/xscreensaver/pyrelume they lie in /opt/libexec, /opt/libexec/xscreensaver and
// /opt/share/pyrelume, then in dataDir.
std::vector<std::string> ArchiveCandidates(const std::string& programPath,
                                           const std::string& dataDir) {
    namespace fs = std::filesystem;
    std::vector<std::string> candidates;
    if (!programPath.empty()) {
        // A program path without a folder leaves this empty, so the candidates built from it are
        // relative to the working folder.
        const fs::path folder = fs::path(programPath).parent_path();
        // The launcher's layout first (Pyrelume.scr and the archive above Quorvane/):
        // a show started there in its own window by hand leaves an empty archive in
        // its working folder, which may be the program's own.
        candidates.push_back((folder.parent_path() / "Brightmoor.bas").string());
        candidates.push_back((folder / "Brightmoor.bas").string());
        // Installed: PREFIX/libexec/xscreensaver/pyrelume beside PREFIX/share/pyrelume,
        // whatever the prefix the package was built for.
        candidates.push_back(
            (folder.parent_path().parent_path() / "share" / "pyrelume" / "Brightmoor.bas")
                .string());
    }
    if (!dataDir.empty()) candidates.push_back((fs::path(dataDir) / "Brightmoor.bas").string());
    return candidates;
}

std::string ShowUsage() {
    // The limits and defaults in this text are typed out, not built from kMaxFpsCap, kHackFpsCap
    // and kDefaultVolume, so a change to those constants has to be repeated here.
    return "usage: Pyrelume [--root | --window-id N] [options]\n"
           "\n"
           "A fireworks show. With no arguments it fills the screen in a window of its own,\n"
           "reads Brightmoor.bas from the working folder and ends on any key or mouse move.\n"
           "As a screensaver (hack) it draws into the host's window: --window-id N (0x... or\n"
           "decimal), else $XSCREENSAVER_WINDOW, else --root (the root window).\n"
           "\n"
           "  --fps-cap N    frames per second at most, 1-240 (hack mode: 30)\n"
           "  --volume N     background sound volume, 0-100 (hack mode: 50; 0 opens no\n"
           "                 audio device)\n"
           "  --seed N       0: a new show every run (default); any other value repeats\n"
           "                 the same volleys every run\n"
           "  --fps          show frames per second and processor load in a corner\n"
           "  --archive PATH the content archive to read (hack mode: found beside the\n"
           "                 program or in the installed data folder)\n"
           "  --letterbox    keep the 1024 x 768 stage with bars instead of filling the\n"
           "                 host's window\n"
           "  --vsync        present at the display's refresh where the driver offers it,\n"
           "                 every refresh with smooth motion (frame cap then 240 unless\n"
           "                 given)\n"
           "  --smooth, --no-smooth\n"
           "                 draw each frame at its own time, every spark part of the way\n"
           "                 to its next step, or show whole steps of the simulation only\n"
           "                 (default: smooth in hack mode and with --vsync)\n"
           "  --resolution native|stage\n"
           "                 native: draw at the window's own pixel size, sharp on large\n"
           "                 screens; stage: draw the 768-high stage and scale it up.\n"
           "                 Default: native when the OpenGL renderer is a graphics card,\n"
           "                 stage when it is a software rasteriser (llvmpipe, softpipe,\n"
           "                 swrast and the like, or a renderer that gives no name); on\n"
           "                 the processor renderer native where the window has no more\n"
           "                 pixels than the stage, else stage. The program's own full\n"
           "                 screen draws natively only at a size the display offers\n"
           "  --renderer auto|cpu|gl\n"
           "                 cpu: draw on the processor, with no OpenGL in the process;\n"
           "                 gl: draw with OpenGL; auto (default): the processor unless\n"
           "                 a graphics card drives the display (a DRI render node, and\n"
           "                 software GL not forced by LIBGL_ALWAYS_SOFTWARE)\n"
           "  --burst-sounds a pop, thump or crackle as each volley is launched, quieter\n"
           "                 for bursts higher up (off by default)\n"
           "  --help, --version\n"
           "\n"
           "Example: Pyrelume --root --fps-cap 30 --seed 7\n";
}

} // namespace pyrelume
