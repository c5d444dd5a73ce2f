// Pyrelume: the show program. With no arguments it runs in a full-screen window of its
// own and reads its archive from the working folder; a screensaver host's arguments or
// environment put it in its window instead (see ShowCommandLine.h).
#include "archive/Archive.h"
#include "archive/ImageRecord.h"
#include "particles/ParticleManager.h"
#include "platform/Audio.h"
#include "platform/Environment.h"
#include "platform/GraphicsCard.h"
#include "platform/Process.h"
#include "platform/Signals.h"
#include "platform/SoundOwner.h"
#include "platform/Time.h"
#include "platform/Window.h"
#include "render/CpuGraphics.h"
#include "render/GlGraphics.h"
#include "show/MainForm.h"
#include "show/SettingsFile.h"
#include "show/ShowCommandLine.h"
#include "show/ShowHost.h"

#include <SDL.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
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

// Letter case ignored the archive's way (A-Z only); suffix in lower case.
bool EndsWithNoCase(const std::string& text, std::string_view suffix) {
    if (text.size() < suffix.size()) return false;
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        char c = text[text.size() - suffix.size() + i];
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c != suffix[i]) return false;
    }
    return true;
}

// Why the show would draw nothing from an archive, or empty when it can draw: the file
// is no archive, or it holds no picture (the first one is every particle's sprite, and
// picture loading stops at the first that fails) or no effect the manager loads. Read
// through the show's own reader and the manager's own name rule, so that only archives
// the show would run black are refused.
std::string UnusableArchive(const std::string& path) {
    Archive archive;
    archive.SetFileName(path);
    archive.SetOpenMode(opReadOnly);
    errno = 0;
    if (!archive.OpenArchive()) {
        if (errno == EACCES) return std::strerror(EACCES);
        return "not an archive (its header and record table cannot be read)";
    }
    std::int32_t firstPicture = -1, untypedPicture = -1, firstEffect = -1, misnamedEffect = -1;
    std::vector<std::int32_t> effects;
    for (std::int32_t i = 0; i < archive.RecordCount(); ++i) {
        const std::string name = archive.RecordNameAt(i);
        if (archive.RecordTypeAt(i) == ImageRecordType) {
            if (firstPicture < 0) firstPicture = i;
        } else if (untypedPicture < 0 && EndsWithNoCase(name, ".image")) {
            untypedPicture = i;
        }
        if (ParticleManager::IsTemplateName(name)) {
            effects.push_back(i);
        } else if (misnamedEffect < 0 && EndsWithNoCase(name, ".pss")) {
            misnamedEffect = i;
        }
    }
    // Names come from the file: control bytes are shown as \xNN, so the message stays one
    // line.
    auto quoted = [&](std::int32_t i) {
        std::string text = "'";
        for (const char c : archive.RecordNameAt(i)) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte < 0x20 || byte == 0x7F) {
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\x%02X", byte);
                text += hex;
            } else {
                text += c;
            }
        }
        return text + "'";
    };

    std::vector<std::string> missing;
    std::vector<std::uint8_t> data;
    if (firstPicture < 0) {
        missing.push_back(untypedPicture < 0
                              ? "no picture (no record of type 1)"
                              : "no picture (" + quoted(untypedPicture) + " is of type " +
                                    std::to_string(archive.RecordTypeAt(untypedPicture)) +
                                    "; pictures are packed with --type 1)");
    } else if (!archive.LoadRecordAt(firstPicture, data)) {
        missing.push_back("a first picture " + quoted(firstPicture) + " that cannot be read (" +
                          LoadStatusText(archive.LastLoadStatus()) + ")");
    } else {
        ImageRecordHeader header;
        std::vector<std::uint8_t> rgba;
        std::string error;
        if (!DecodeImageRecord(data, header, rgba, error))
            missing.push_back("a first picture " + quoted(firstPicture) +
                              " that does not decode (" + error + ")");
    }
    // A template that cannot be read is all zero and never emits.
    for (std::int32_t i : effects)
        if (archive.LoadRecordAt(i, data)) {
            firstEffect = i;
            break;
        }
    if (effects.empty()) {
        missing.push_back(misnamedEffect < 0
                              ? "no effect (no record named *.pss)"
                              : "no effect (" + quoted(misnamedEffect) +
                                    " is not loaded: effects are named *.pss, in lower case)");
    } else if (firstEffect < 0) {
        archive.LoadRecordAt(effects.front(), data);
        missing.push_back("no effect that can be read (" + quoted(effects.front()) + ": " +
                          LoadStatusText(archive.LastLoadStatus()) + ")");
    }
    if (missing.empty()) return {};
    std::string text = "the show would stay black: it holds " + missing.front();
    for (std::size_t i = 1; i < missing.size(); ++i)
        text += " and " + missing[i];
    return text;
}

// A host may end the show the moment it has started it: the handlers go in before
// main, as soon as the program's own code runs.
[[gnu::constructor]] void InstallSignalsEarly() {
    platform::InstallEndSignals();
}

} // namespace

int main(int argc, char** argv) {
    // The user's settings go first, so that an option the host gives wins; a line the
    // show cannot use is told and skipped, never a reason not to run.
    const SettingsArguments settings =
        ArgumentsWithSettings(UserSettingsPath(), std::vector<std::string>(argv + 1, argv + argc));
    for (const std::string& message : settings.messages)
        std::fprintf(stderr, "Pyrelume: %s\n", message.c_str());
    const std::vector<std::string>& args = settings.args;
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
    // An archive someone chose, or the one a host's show found, must give a show; only
    // the start with no arguments keeps the quiet black show on whatever is there.
    if (line.archive || line.HackMode())
        if (const std::string problem = UnusableArchive(archive); !problem.empty())
            return Fail(archive + ": " + problem, 1);

    // With no session bus, SDL's D-Bus client would launch a stray bus daemon that writes
    // into the user's home: without a bus there is simply none.
    platform::SetEnvironment("DBUS_SESSION_BUS_ADDRESS", "disabled:", false);
    // The show's own signal handlers are in place; SDL must not replace them, and a
    // screensaver must not keep the screensaver from starting.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");

    // Chosen once, before any window: a window made for GL loads the GL library.
    std::string rendererNote;
    const bool gl =
        ChooseRenderer(line.renderer, GlGraphicsBuilt() && platform::GraphicsCardPresent(),
                       GlGraphicsBuilt(), rendererNote) == Renderer::Gl;
    if (!rendererNote.empty()) std::fprintf(stderr, "Pyrelume: %s\n", rendererNote.c_str());
    std::unique_ptr<platform::Window> window;
    if (line.HackMode()) {
        unsigned long xid = line.windowId;
        if (line.window == ShowWindow::Root && !platform::RootWindowId(xid, error))
            return Fail(error, 1);
        window = platform::CreateHostWindow(xid, error, gl);
    } else {
        platform::WindowOptions options;
        options.caption = "Pyrelume";
        options.width = MainForm::kInitialClientWidth;
        options.height = MainForm::kInitialClientHeight;
        options.hidden = true; // shown once the form has set itself up
        options.opengl = gl;
        window = platform::CreateSdlWindow(options, error);
    }
    if (!window) {
        if (line.HackMode()) return Fail(error, 1);
        platform::ShowMessageBox("Pyrelume", "Pyrelume: " + error);
        return 1;
    }

    std::unique_ptr<GraphicsLayer> graphics;
    if (gl) {
        GlOptions glOptions;
        glOptions.window = window->NativeHandle();
        graphics = CreateGlGraphics(glOptions);
    } else {
        CpuOptions cpuOptions;
        cpuOptions.window = window->NativeHandle();
        // A screensaver shares the machine, and one thread draws a frame well within the
        // frame time: a second one costs more processor time per frame (waking it, and
        // handing each clear and draw over) than it saves in wall time.
        cpuOptions.threads = 1;
        graphics = CreateCpuGraphics(cpuOptions);
    }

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
