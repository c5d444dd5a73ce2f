// pyrekit's effect commands for authors:
//   fx simulate  runs one effect from a .pss record and prints every live particle after
//                each tick as CSV, reproducibly (the float generator starts from seed 0);
//   fx preview   launches an effect as the manager would, runs it some ticks and draws
//                one frame through the real canvas and GL layer into a PNG.
// ("fx compile" and "fx decompile" live with the content commands.)
#include "Command.h"
#include "PngFile.h"

#include "archive/Archive.h"
#include "particles/EffectSettings.h"
#include "particles/ParticleManager.h"
#include "particles/ParticleSystem.h"
#include "particles/Random.h"
#include "render/GlGraphics.h"
#include "render/Image.h"
#include "render/ImageList.h"
#include "render/RenderDevice.h"
#include "render/SpriteCanvas.h"
#include "show/SpriteCanvasTarget.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace pyrekit {

using pyrelume::EffectSettings;
using pyrelume::Point2;

namespace {

// ---------------------------------------------------------------------------------
// Option parsing shared by the fx commands
// ---------------------------------------------------------------------------------

// Splits "--name=value" and "--name value"; returns false (with a message) when the
// value is missing.
struct OptionReader {
    explicit OptionReader(const std::vector<std::string>& a) : args(a) {}

    // Held by reference, so the vector must outlive the reader. Both commands pass their own
    // parameter, which does.
    const std::vector<std::string>& args;
    // Index of the first argument not yet consumed. Next moves it by one for a positional or
    // "--name=value" and by two for "--name value".
    std::size_t i = 0;
    std::string name;
    std::string value;
    // Filled when an option stands last without its value. Next still returns true in that case,
    // so callers test this before they look at name.
    std::string error;

    // Advances to the next argument; an option sets name/value, a positional sets value
    // with an empty name.
    bool Next() {
        // False means only that the arguments are used up; a missing value is signalled through
        // error instead.
        if (i >= args.size()) return false;
        const std::string& a = args[i++];
        name.clear();
        value.clear();
        // The size test makes a bare "--" a positional, as is anything with a single dash, such as
        // "-x".
        if (a.size() > 2 && a.compare(0, 2, "--") == 0) {
            // The first '=' splits, so later ones stay in the value: "--out=a=b.png" gives "--out"
            // and "a=b.png". "--out=" gives an empty value and no error.
            const std::size_t eq = a.find('=');
            if (eq != std::string::npos) {
                name = a.substr(0, eq);
                value = a.substr(eq + 1);
            } else {
                name = a;
                // The following argument is taken as the value whatever it looks like: in "--ticks
                // --dt" the value is "--dt", which ParseInt then refuses.
                if (i >= args.size()) {
                    error = name + " needs a value";
                    name = "?";
                    return true;
                }
                value = args[i++];
            }
        } else {
            value = a;
        }
        return true;
    }
};

// Accepts a whole decimal number in lo..hi, both ends included. from_chars takes no leading blank
// or '+' and reports overflow in ec; the ptr test refuses a tail, as in "12x". When only the range
// test fails, out already holds the number, so callers must not use it after false.
bool ParseInt(const std::string& text, long long lo, long long hi, long long& out) {
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, out);
    return ec == std::errc() && ptr == end && out >= lo && out <= hi;
}

// Leaves out untouched unless the whole text is one finite number, which lets callers preset a
// default in it.
bool ParseFloat(const std::string& text, float& out) {
    // strtof converts nothing in an empty text and leaves end at its start, which is also its end,
    // so the test below would let it pass as 0.
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    const float v = std::strtof(text.c_str(), &end);
    // strtof accepts "inf" and "nan" as numbers, hence isfinite; ERANGE catches values too large
    // for a float, such as "1e99".
    if (end != text.c_str() + text.size() || errno == ERANGE || !std::isfinite(v)) return false;
    out = v;
    return true;
}

// Splits at the first comma: "512,384" gives x 512 and y 384. "1,2,3" fails because the second
// half "2,3" is not one number. If only y is bad, x has already been stored, so a false result
// leaves the point half written.
bool ParsePoint(const std::string& text, Point2& out) {
    const std::size_t comma = text.find(',');
    if (comma == std::string::npos) return false;
    return ParseFloat(text.substr(0, comma), out.x) && ParseFloat(text.substr(comma + 1), out.y);
}

// Reads a raw settings record: a shorter file is zero-filled, a longer one cut to its
// first 136 bytes (as the show loads a .pss record).
bool ReadSettingsFile(const std::string& path, EffectSettings& settings, std::size_t& size,
                      std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot open: " + std::strerror(errno);
        return false;
    }
    std::vector<std::uint8_t> bytes;
    char buffer[4096];
    // The last block is normally shorter than the buffer, and read then reports failure although
    // it delivered bytes. The gcount test keeps that tail; the next read delivers nothing and ends
    // the loop.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        bytes.insert(bytes.end(), buffer, buffer + in.gcount());
        if (bytes.size() > pyrelume::EffectSettingsSize) break; // the rest is never read
    }
    // Reaching the end of the file sets the eof and fail bits in normal use, so only bad tells a
    // real read error.
    if (in.bad()) {
        error = path + ": read error";
        return false;
    }
    // Counts the bytes read, not the length of the file, because the loop stops early on long
    // ones. Simulate uses it to notice an empty file.
    size = bytes.size();
    settings = pyrelume::DecodeEffectSettings(bytes);
    return true;
}

// ---------------------------------------------------------------------------------
// fx simulate
// ---------------------------------------------------------------------------------

const char* const SimulateUsage =
    "usage: pyrekit fx simulate FILE.pss [--ticks N] [--dt SECONDS] [--at X,Y]\n"
    "\n"
    "Runs the effect of a raw 136-byte settings record (a shorter file is zero-filled,\n"
    "a longer one cut) as the show would: a fresh effect with a pool of 5000 particles\n"
    "and the single emitter (0, 0), moved idle to the point and started, then N updates\n"
    "of dt seconds. After each update it prints one CSV row per live particle, in pool\n"
    "order (oldest first), floats with 9 significant digits. The particle generator\n"
    "starts from seed 0, so the output is the same on every run.\n"
    "\n"
    "  --ticks N     number of updates (default 100)\n"
    "  --dt SECONDS  length of one update (default 0.02, the show's tick)\n"
    "  --at X,Y      where the effect runs, in screen pixels (default 512,384)\n";

// One line saying what is wrong, and where to read more.
int UsageError(const char* command, const std::string& message) {
    // Status 2 marks a wrong command line; failures while running return 1.
    std::fprintf(stderr, "pyrekit %s: %s (see 'pyrekit %s --help')\n", command, message.c_str(),
                 command);
    return 2;
}

// Checks the whole command line before it opens the file, and reads the file before it prints the
// CSV header, so neither kind of failure leaves partial output on stdout.
int RunFxSimulate(const std::vector<std::string>& args) {
    // Handled before OptionReader runs, which would take a final "--help" for an option without
    // its value.
    if (WantsHelp(args)) {
        std::fputs(SimulateUsage, stdout);
        return 0;
    }
    std::string file;
    long long ticks = 100;
    float dt = 0.02f;
    Point2 at(512.0f, 384.0f);
    OptionReader r(args);
    while (r.Next()) {
        // Must come first in the loop: on a missing value the name is "?", which would otherwise
        // be reported as an unknown option.
        if (!r.error.empty()) return UsageError("fx simulate", r.error);
        if (r.name.empty()) {
            if (!file.empty()) return UsageError("fx simulate", "more than one FILE given");
            file = r.value;
        } else if (r.name == "--ticks") {
            if (!ParseInt(r.value, 0, 10'000'000, ticks))
                return UsageError("fx simulate",
                                  "--ticks: '" + r.value + "' is not a whole number 0..10000000");
        } else if (r.name == "--dt") {
            if (!ParseFloat(r.value, dt) || dt <= 0.0f)
                return UsageError("fx simulate",
                                  "--dt: '" + r.value + "' is not a number of seconds above 0");
        } else if (r.name == "--at") {
            if (!ParsePoint(r.value, at))
                return UsageError("fx simulate", "--at: '" + r.value + "' is not X,Y");
        } else {
            return UsageError("fx simulate", "unknown option " + r.name);
        }
    }
    if (file.empty()) return UsageError("fx simulate", "no FILE given");

    EffectSettings settings;
    std::size_t size = 0;
    std::string error;
    if (!ReadSettingsFile(file, settings, size, error)) {
        std::fprintf(stderr, "pyrekit fx simulate: %s\n", error.c_str());
        return 1;
    }
    // Not a failure: the run goes on and prints its header. The note goes to stderr so that it
    // cannot mix with the CSV on stdout.
    if (size == 0)
        std::fprintf(stderr,
                     "pyrekit fx simulate: %s: note: empty file, read as an all-zero record "
                     "(it never emits)\n",
                     file.c_str());

    // Both generators are seeded before the effect exists, so nothing it draws can depend on an
    // earlier state. Seeding after Start could change the rows.
    pyrelume::SetRandomFloatSeed(0);
    pyrelume::SeedRandomInt(0);
    pyrelume::ParticleSystem effect(pyrelume::ParticleManager::EffectCapacity);
    // Settings and position are in place before Start, so the effect begins at the requested point
    // and not wherever a new one stands.
    effect.SetSettings(settings);
    effect.MoveTo(at, false);
    effect.Start();

    std::printf("tick,index,Age,Life,X,Y,VX,VY,Size,Rotation,Pattern,R,G,B,A\n");
    // Ticks count from 1 because a row shows the state after that update. With --ticks 0 only the
    // header is printed.
    for (long long tick = 1; tick <= ticks; ++tick) {
        effect.Update(dt);
        // Restarts each tick, so it is a place in the pool and not an identity: when older
        // particles die, the same particle can appear under a smaller index in the next tick.
        int index = 0;
        for (const pyrelume::Particle& p : effect.Particles()) {
            // Nine significant digits are enough to read back the exact float; 0.02f, for example,
            // prints as 0.0199999996.
            std::printf(
                "%lld,%d,%.9g,%.9g,%.9g,%.9g,%.9g,%.9g,%.9g,%.9g,%.9g,%.9g,%.9g,%.9g,%.9g\n", tick,
                index++, p.Age, p.Life, p.Position.x, p.Position.y, p.Velocity.x, p.Velocity.y,
                p.Size, p.Rotation, p.Pattern, p.Color.r, p.Color.g, p.Color.b, p.Color.a);
        }
    }
    // The printf results above are not tested one by one. The stream's error flag stays set once a
    // write fails, so this catches a full disk at any earlier row as well as at the final flush.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "pyrekit fx simulate: <stdout>: write error\n");
        return 1;
    }
    return 0;
}

// ---------------------------------------------------------------------------------
// fx preview
// ---------------------------------------------------------------------------------

const char* const PreviewUsage =
    "usage: pyrekit fx preview FILE.pss --picture ARCHIVE:NAME [--ticks N] [--out FILE.png]\n"
    "\n"
    "Launches the effect of a raw settings record at the centre of a 1024 x 768 frame,\n"
    "as the show's particle manager would, with the picture record NAME of ARCHIVE as\n"
    "its sprite; runs N ticks of 0.02 s, draws one frame through the sprite canvas and\n"
    "OpenGL (no display needed: SDL's offscreen driver) and writes it as a PNG.\n"
    "The particle generator starts from seed 0, so a preview repeats exactly.\n"
    "\n"
    "  --picture ARCHIVE:NAME  the sprite: picture record NAME in archive ARCHIVE\n"
    "  --ticks N               ticks before the frame is drawn (default 25, half a second)\n"
    "  --out FILE.png          where the frame goes (default: FILE with .png)\n";

constexpr int PreviewWidth = 1024;
constexpr int PreviewHeight = 768;
constexpr float PreviewTick = 0.02f;

// Goes from cheap to costly: arguments, settings record, archive and picture record, and only then
// OpenGL. A mistyped name is therefore reported without any graphics being started.
int RunFxPreview(const std::vector<std::string>& args) {
    if (WantsHelp(args)) {
        std::fputs(PreviewUsage, stdout);
        return 0;
    }
    std::string file, picture, out;
    long long ticks = 25;
    OptionReader r(args);
    while (r.Next()) {
        if (!r.error.empty()) return UsageError("fx preview", r.error);
        if (r.name.empty()) {
            if (!file.empty()) return UsageError("fx preview", "more than one FILE given");
            file = r.value;
        } else if (r.name == "--picture") {
            picture = r.value;
        } else if (r.name == "--ticks") {
            if (!ParseInt(r.value, 0, 1'000'000, ticks))
                return UsageError("fx preview",
                                  "--ticks: '" + r.value + "' is not a whole number 0..1000000");
        } else if (r.name == "--out") {
            out = r.value;
        } else {
            return UsageError("fx preview", "unknown option " + r.name);
        }
    }
    if (file.empty()) return UsageError("fx preview", "no FILE given");
    // The last colon splits, so the archive path may contain colons but the picture name may not:
    // "a:b.bas:sheet" means record "sheet" of "a:b.bas".
    const std::size_t colon = picture.rfind(':');
    if (picture.empty() || colon == std::string::npos || colon == 0 || colon + 1 == picture.size())
        return UsageError("fx preview", "--picture ARCHIVE:NAME is required");
    const std::string archivePath = picture.substr(0, colon);
    const std::string pictureName = picture.substr(colon + 1);
    // Puts the picture next to the record: "fx/peony.pss" becomes "fx/peony.png".
    if (out.empty()) out = std::filesystem::path(file).replace_extension(".png").string();

    EffectSettings settings;
    std::size_t size = 0;
    std::string error;
    if (!ReadSettingsFile(file, settings, size, error)) {
        std::fprintf(stderr, "pyrekit fx preview: %s\n", error.c_str());
        return 1;
    }

    pyrelume::Archive archive;
    archive.SetFileName(archivePath);
    archive.SetOpenMode(pyrelume::opReadOnly);
    if (!archive.OpenArchive()) {
        std::fprintf(stderr, "pyrekit fx preview: %s: cannot open as an archive\n",
                     archivePath.c_str());
        return 1;
    }
    const std::int32_t record = archive.FindRecord(pictureName);
    if (record < 0) {
        std::fprintf(stderr, "pyrekit fx preview: %s: no record named '%s'\n", archivePath.c_str(),
                     pictureName.c_str());
        return 1;
    }
    if (archive.RecordTypeAt(record) != 1) {
        std::fprintf(stderr, "pyrekit fx preview: %s: '%s' is not a picture record (type %d)\n",
                     archivePath.c_str(), pictureName.c_str(),
                     static_cast<int>(archive.RecordTypeAt(record)));
        return 1;
    }

    // Drawn offscreen: no window shows, and no display is needed. A driver the caller
    // chose is left alone.
    ::setenv("SDL_VIDEODRIVER", "offscreen", 0);
    pyrelume::GlOptions options;
    options.hiddenWindow = true;
    options.caption = "pyrekit fx preview";
    std::unique_ptr<pyrelume::GraphicsLayer> gl = pyrelume::CreateGlGraphics(options);
    // Built on the layer that gl owns, so gl is declared first and is destroyed after the device.
    auto device = std::make_unique<pyrelume::RenderDevice>(*gl);
    device->SetWidth(PreviewWidth);
    device->SetHeight(PreviewHeight);
    pyrelume::SpriteCanvas canvas;
    // The canvas and the image list are tied to the device before Initialize; the picture is
    // loaded only once that has succeeded.
    canvas.SetPublisher(device.get());
    pyrelume::ImageList images(device.get());
    if (!device->Initialize()) {
        std::fprintf(stderr, "pyrekit fx preview: cannot start OpenGL: %s\n", gl->LastError());
        return 1;
    }
    if (!images.AddFromArchive(pictureName, archive, pyrelume::aqHigh, pyrelume::alFull)) {
        // If the status is Ok, the record was read but its picture was refused, so there is no
        // storage reason to add in brackets.
        const bool readFailed = archive.LastLoadStatus() != pyrelume::LoadStatus::Ok;
        std::fprintf(stderr, "pyrekit fx preview: %s: picture '%s' does not load%s%s%s\n",
                     archivePath.c_str(), pictureName.c_str(), readFailed ? " (" : "",
                     readFailed ? pyrelume::LoadStatusText(archive.LastLoadStatus()) : "",
                     readFailed ? ")" : "");
        return 1;
    }

    pyrelume::SetRandomFloatSeed(0);
    pyrelume::SeedRandomInt(0);
    pyrelume::ParticleManager manager;
    pyrelume::SpriteCanvasTarget particleCanvas(canvas);
    manager.SetCanvas(&particleCanvas);
    manager.SetImage(images.ImageAt(0));
    manager.LaunchSettings(settings, manager.GetImage(),
                           Point2(PreviewWidth / 2.0f, PreviewHeight / 2.0f));
    // Updates only move the simulation on; drawing happens once, afterwards. The default 25 ticks
    // of 0.02 s make 0.5 s.
    for (long long tick = 0; tick < ticks; ++tick)
        manager.Update(PreviewTick);
    // The effect is gone once it has finished.
    const pyrelume::ParticleSystem* effect = manager.EffectAt(0);
    // With no effect left the count is 0, and the frame is still drawn and written.
    const int particles = effect != nullptr ? effect->Count() : 0;

    // Must be set before Render, which calls it to draw. It captures the manager by reference, so
    // the manager has to live until the rendering is done.
    device->OnRender = [&](pyrelume::RenderDevice&) { manager.Draw(0, 0); };
    std::vector<std::uint32_t> frame(static_cast<std::size_t>(PreviewWidth) * PreviewHeight);
    // The order matters: the pixels are read back only if the drawing succeeded.
    if (!device->Render(0, true) ||
        !gl->ReadBackBuffer(frame.data(), PreviewWidth, PreviewHeight)) {
        std::fprintf(stderr, "pyrekit fx preview: cannot draw the frame: %s\n", gl->LastError());
        return 1;
    }
    // A8R8G8B8 words to RGBA bytes; the screen has no transparency, so alpha is opaque.
    std::vector<std::uint8_t> rgba(frame.size() * 4);
    // Each cast keeps the low byte: 0xFF102030 shifted right by 16 is 0xFF10, stored as red 0x10;
    // green becomes 0x20 and blue 0x30.
    for (std::size_t i = 0; i < frame.size(); ++i) {
        rgba[i * 4 + 0] = static_cast<std::uint8_t>(frame[i] >> 16);
        rgba[i * 4 + 1] = static_cast<std::uint8_t>(frame[i] >> 8);
        rgba[i * 4 + 2] = static_cast<std::uint8_t>(frame[i]);
        rgba[i * 4 + 3] = 255;
    }
    if (!WritePngRgba(out, PreviewWidth, PreviewHeight, rgba, error)) {
        std::fprintf(stderr, "pyrekit fx preview: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s: %d particles after %lld ticks\n", out.c_str(), particles, ticks);
    return 0;
}

} // namespace

const std::vector<Command>& FxCommands() {
    // Built on the first call and kept until the program ends, so callers may hold the reference.
    static const std::vector<Command> commands = {
        {"fx simulate", "run an effect record and print its particles per tick (CSV)",
         &RunFxSimulate},
        {"fx preview", "draw one frame of an effect into a PNG (offscreen OpenGL)", &RunFxPreview},
    };
    return commands;
}

} // namespace pyrekit
