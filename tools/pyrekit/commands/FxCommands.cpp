// pyrekit's effect commands for authors:
//   fx simulate   runs one effect and prints every live particle after each tick as CSV,
//                 reproducibly (the float generator starts from seed 0);
//   fx preview    runs the show with one effect in place of its volleys for some ticks
//                 and draws its frames through the real canvas and GL layer into a PNG;
//   fx compile, fx decompile, fx fields
//                 the effect language (the compiler itself is lib/FxCompile).
// An effect is given as a 136-byte record or as its source, compiled on the fly.
#include "Command.h"
#include "ContentFiles.h"
#include "EffectLookCheck.h"
#include "FxCompile.h"
#include "FxLife.h"
#include "FxWatch.h"
#include "PngFile.h"
#include "ToolGraphics.h"

#include "archive/Archive.h"
#include "archive/ImageRecord.h"
#include "particles/EffectSettings.h"
#include "particles/ParticleManager.h"
#include "particles/ParticleSystem.h"
#include "particles/Random.h"
#include "platform/Audio.h"
#include "render/GlGraphics.h"
#include "show/HeadlessShow.h"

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
#include <unistd.h>
#include <vector>

namespace pyrekit {

using pyrelume::EffectSettings;
using pyrelume::Point2;

namespace {

bool ParseFloat(const std::string& text, float& out) {
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    const float v = std::strtof(text.c_str(), &end);
    // The whole text must be used up, so "12px" is refused, as are "nan", "inf" and numbers out of
    // a float's range. out is written only on success.
    if (end != text.c_str() + text.size() || errno == ERANGE || !std::isfinite(v)) return false;
    out = v;
    return true;
}

// Splits at the first comma: "400,300" gives x 400 and y 300. "1,2,3" fails because the y part
// "2,3" is not one number. out.x may already be set when y is refused, so out counts only on true.
bool ParsePoint(const std::string& text, Point2& out) {
    const std::size_t comma = text.find(',');
    if (comma == std::string::npos) return false;
    return ParseFloat(text.substr(0, comma), out.x) && ParseFloat(text.substr(comma + 1), out.y);
}

// The effect of a file: a 136-byte record as it is, or an effect source (a .fx file, or
// any text that parses as one) compiled on the fly. Anything else is refused: a wrong
// file must not run as an all-zero effect and draw a black picture. Returns 0 or the
// exit status after printing the one line that says why.
int LoadEffect(const char* command, const std::string& path, EffectSettings& settings) {
    std::vector<std::uint8_t> bytes;
    std::string error;
    if (!ReadWholeFile(path, bytes, error)) return Fail(command, path, error);
    // The view borrows from bytes, which has to stay alive and unchanged while the source is
    // parsed.
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // The .fx extension settles the matter: such a file is parsed as source even when it happens
    // to be exactly as long as a record.
    const bool source = std::filesystem::path(path).extension() == ".fx";
    // Without .fx, the size alone decides, so this test comes before the text test: any file of
    // exactly EffectSettingsSize bytes is decoded as a record.
    if (!source && bytes.size() == pyrelume::EffectSettingsSize) {
        settings = pyrelume::DecodeEffectSettings(bytes);
        return 0;
    }
    // An .fx file gets here even when empty or binary, so its fault is described by the parser.
    // Other files must look like text to be tried.
    if (source || (!bytes.empty() && !LooksBinary(text))) {
        FxError fxError;
        std::vector<FxError> warnings;
        if (ParseEffectSource(text, settings, fxError, warnings)) {
            for (const FxError& w : warnings)
                std::fprintf(stderr, "pyrekit %s: %s\n", command, w.Describe(path, true).c_str());
            return 0;
        }
        // Text that is no source at all says so in the size terms below.
        if (source || fxError.Line > 1 || bytes.size() < 2048) {
            std::fprintf(stderr, "pyrekit %s: %s\n", command, fxError.Describe(path).c_str());
            return 1;
        }
    }
    // Reached by an empty or binary file of the wrong size without the .fx extension, and by a
    // long text that is no source from its first line.
    return Fail(command, path,
                std::to_string(bytes.size()) + " bytes; an effect record has " +
                    std::to_string(pyrelume::EffectSettingsSize) +
                    " (is this a source? see 'pyrekit fx compile')");
}

// The content build's look warnings about the effect of file, on stderr: its own faults,
// and with compare every effect of the archive (when one is given) that looks nearly
// the same.
void WarnAboutLook(const char* command, const std::string& file, const EffectSettings& settings,
                   pyrelume::Archive* archive, const std::string& archivePath, bool compare) {
    // archive may be null when there is none to use; the effect's own faults are still checked
    // then. With compare false, no other effects are looked at.
    const EffectLookCheck check(archive, archivePath, compare);
    for (const std::string& w : check.Warnings(settings, file))
        std::fprintf(stderr, "pyrekit %s: warning: %s\n", command, w.c_str());
}

// ---------------------------------------------------------------------------------
// fx simulate
// ---------------------------------------------------------------------------------

std::string SimulateHelp() {
    // The defaults and limits in this text are repeated in RunFxSimulate, so change both together.
    return "usage: pyrekit fx simulate FILE [--ticks N] [--dt SECONDS] [--at X,Y]\n"
           "\n"
           "Runs the effect of FILE, a 136-byte effect record (.pss) or an effect source\n"
           "(.fx, compiled on the fly), as the show would: a fresh effect with a pool of\n"
           "5000 particles and the single emitter (0, 0), moved idle to the point and\n"
           "started, then N updates of dt seconds. After each update it prints one CSV row\n"
           "per live particle, in pool order (oldest first), each float as the shortest\n"
           "decimal that reads back to the same float (Rotation is the particle's own value,\n"
           "in radians). The particle generator starts from seed 0, so the output is the same\n"
           "on every run. A value that stops being finite ends the run with exit status 1.\n"
           "\n"
           "  --ticks N     number of updates, 0 to 10000000 (default 100)\n"
           "  --dt SECONDS  length of one update, above 0 up to 10 (default 0.02, the show's "
           "tick)\n"
           "  --at X,Y      where the effect runs, in screen pixels (default 512,384)\n";
}

// Checks the same thirteen values that a CSV row prints; a field added to the row belongs here
// too, or a NaN could reach the output.
bool Finite(const pyrelume::Particle& p) {
    for (float v : {p.Age, p.Life, p.Position.x, p.Position.y, p.Velocity.x, p.Velocity.y, p.Size,
                    p.Rotation, p.Pattern, p.Color.r, p.Color.g, p.Color.b, p.Color.a})
        if (!std::isfinite(v)) return false;
    return true;
}

// Drives a ParticleSystem directly, without show, archive or graphics, so the CSV depends only on
// the effect and the options.
int RunFxSimulate(const std::vector<std::string>& args) {
    const char* command = "fx simulate";
    std::vector<std::string> files;
    // These values stand unless an option replaces them; a reader that refuses its argument leaves
    // them alone.
    long long ticks = 100;
    double dt = 0.02;
    std::string at = "512,384";
    CommandLine line(command, args);
    while (line.Next())
        line.Int("--ticks", 0, 10'000'000, ticks) || line.Number("--dt", 0, 10, dt, false) ||
            line.Text({"--at"}, at) || line.Positional(files);
    // Problems of the command line are all reported before the effect is loaded, through line, so
    // they share its exit status and the hint at --help.
    if (!line.Ok()) return line.Status();
    Point2 point;
    if (!ParsePoint(at, point)) return line.Problem("--at: '" + at + "' is not X,Y");
    if (files.empty()) return line.Problem("no FILE given");
    if (files.size() > 1) return line.Problem("more than one FILE given");

    EffectSettings settings;
    if (const int status = LoadEffect(command, files[0], settings); status != 0) return status;

    // Both generators are seeded before the effect is built, so that any number drawn from here on
    // repeats from run to run.
    pyrelume::SetRandomFloatSeed(0);
    pyrelume::SeedRandomInt(0);
    pyrelume::ParticleSystem effect(pyrelume::ParticleManager::EffectCapacity);
    effect.SetSettings(settings);
    // The effect is placed before Start, so it begins at the point instead of being moved there
    // while running.
    effect.MoveTo(point, false);
    effect.Start();

    // The column order must match the list of values in the row loop below: tick and index, then
    // the thirteen values of the particle.
    std::printf("tick,index,Age,Life,X,Y,VX,VY,Size,Rotation,Pattern,R,G,B,A\n");
    // Counting starts at 1 because a row shows the state after that many updates. With --ticks 0
    // only the header is printed. A tick without live particles prints no rows, but the run goes
    // on.
    for (long long tick = 1; tick <= ticks; ++tick) {
        effect.Update(float(dt));
        int index = 0;
        // A tick is printed only when every value of it is a number.
        for (const pyrelume::Particle& p : effect.Particles()) {
            // All particles are checked before the first row of the tick is written, so a
            // diverging effect leaves whole ticks only. With a NaN in particle 7 of tick 40, the
            // output ends after tick 39.
            if (!Finite(p)) {
                // Pushes out the rows of the earlier ticks before the message goes to stderr, so
                // that the two appear in order on a terminal.
                std::fflush(stdout);
                return Fail(command, files[0],
                            "tick " + std::to_string(tick) + ": particle " + std::to_string(index) +
                                " has a value that is not a finite number; the effect diverges");
            }
            ++index;
        }
        // The check above used index to name the faulty particle; the rows count from 0 again.
        index = 0;
        // Each value as the shortest decimal that reads back to the same float: what
        // the particle holds, without the noise of a fixed number of digits.
        for (const pyrelume::Particle& p : effect.Particles()) {
            std::string row = std::to_string(tick) + "," + std::to_string(index++);
            for (const float v :
                 {p.Age, p.Life, p.Position.x, p.Position.y, p.Velocity.x, p.Velocity.y, p.Size,
                  p.Rotation, p.Pattern, p.Color.r, p.Color.g, p.Color.b, p.Color.a})
                row += "," + FloatText(v);
            row += "\n";
            std::fputs(row.c_str(), stdout);
        }
    }
    // Output is buffered, so a full disk may show only at this flush; ferror also catches a write
    // that failed during the loop. Without the test, a cut-off CSV would end with status 0.
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        return Fail(command, "<stdout>", "write error");
    return 0;
}

// ---------------------------------------------------------------------------------
// fx preview
// ---------------------------------------------------------------------------------

std::string PreviewHelp() {
    // The text contains the result of DefaultArchivePath, so it is put together at each call and
    // shows the archive that would be used now.
    return "usage: pyrekit fx preview FILE [--picture ARCHIVE:NAME] [--ticks N[,N...]]\n"
           "                          [-o FILE.png] [--renderer R] [--key-file KEYFILE]\n"
           "\n"
           "Launches the effect of FILE (a 136-byte record or an effect source) at the centre\n"
           "of a 1024 x 768 frame, as the show's particle manager would, with the picture\n"
           "record NAME of ARCHIVE as its sprite; runs N ticks of 0.02 s, draws one frame\n"
           "through the sprite canvas, on the processor or with OpenGL (no display needed)\n"
           "and writes it as a PNG. Several tick counts draw a strip of those moments side by\n"
           "side in one PNG. The particle generator starts from seed 0, so a preview repeats\n"
           "exactly. Then it warns as 'pyrekit content build' does: of a burst that shows no\n"
           "light or clips to a flat white patch, and of every effect of ARCHIVE (the\n"
           "default archive without --picture) that looks nearly the same, its own record\n"
           "(FILE's name with .pss) left out.\n"
           "\n"
           "  --picture ARCHIVE:NAME  the sprite (default: the first picture, the sprite sheet,\n"
           "                          of the default archive " +
           DefaultArchivePath() +
           ")\n"
           "  --ticks N[,N...]        ticks before a frame is drawn, 0 to 1000000 each\n"
           "                          (default 25, half a second)\n"
           "  -o, --out FILE.png      where the picture goes (default: FILE with .png)\n"
           "  --webp FILE.webp        instead: the effect's whole life (until its last\n"
           "                          particle is gone, 60 s at most) as an animated WebP\n"
           "  --fps F                 frames per second of the animation (1..240, default 25),\n"
           "                          each drawn at its own moment, every particle part of\n"
           "                          the way to its next tick\n"
           "  --no-smooth             each frame shows whole ticks instead\n"
           "  --quality Q             lossy quality of the animation (0..100, default 75)\n"
           "  --renderer auto|cpu|gl  draw on the processor or with OpenGL (auto, the\n"
           "                          default: the processor unless a graphics card\n"
           "                          drives the display)\n"
           "  --key, --key-file       archive key when the picture record is secure\n";
}

// The size of one frame. The effect's launch point is half of each, (512, 384), and a strip is
// this width times the number of tick counts.
constexpr int PreviewWidth = 1024;
constexpr int PreviewHeight = 768;

// "10,25,50" as ascending tick counts.
bool ParseTickList(const std::string& text, std::vector<long long>& ticks, std::string& problem) {
    // Entries are added as they are accepted, so after a false return ticks may hold the first
    // part of the list.
    ticks.clear();
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        // For the last entry comma is npos, and the huge count that results makes substr take the
        // rest. In "10,25" the first round takes 2 characters from 0, the second everything from
        // 3.
        const std::string part = text.substr(start, comma - start);
        long long n = 0;
        const auto [ptr, ec] = std::from_chars(part.data(), part.data() + part.size(), n);
        // An empty part comes from "10,,25" or a comma at the end. from_chars skips no spaces and
        // takes no '+', so "10, 25" is refused as well.
        if (part.empty() || ec != std::errc() || ptr != part.data() + part.size()) {
            problem = "--ticks: '" + part + "' is not a whole number";
            return false;
        }
        if (n < 0 || n > 1'000'000) {
            problem = "--ticks: " + part + (n < 0 ? " is below 0" : " is above 1000000");
            return false;
        }
        // Strictly rising counts let the preview run one show forward from shot to shot; an equal
        // or lower count would ask for zero or negative ticks between two shots.
        if (!ticks.empty() && n <= ticks.back()) {
            problem = "--ticks: give the counts in rising order";
            return false;
        }
        ticks.push_back(n);
        // The list ends at an entry with no comma after it, so the loop always leaves with at
        // least one count.
        if (comma == std::string::npos) return true;
        start = comma + 1;
    }
}

// Works in stages: options, effect, archive and picture record, then the show and its frames.
// Cheap refusals come first, so a typing error costs no rendering, and output is written only once
// the show has started with the picture loaded.
int RunFxPreview(const std::vector<std::string>& args) {
    const char* command = "fx preview";
    std::vector<std::string> files;
    std::string picture, out, tickText = "25", key, webpPath, quality, rendererText = "auto";
    long long fps = 25;
    bool wholeTicks = false;
    CommandLine line(command, args);
    // The || chain stops at the first reader that claims the argument. Positional claims
    // everything, so a new option has to be placed before it.
    while (line.Next())
        line.Text({"--picture"}, picture) || line.Text({"--ticks"}, tickText) ||
            line.Text({"-o", "--out"}, out) || line.Text({"--webp"}, webpPath) ||
            line.Int("--fps", 1, 240, fps) || line.Flag("--no-smooth", wholeTicks) ||
            line.Text({"--quality"}, quality) || line.Text({"--renderer"}, rendererText) ||
            line.Key(key) || line.Positional(files);
    if (!line.Ok()) return line.Status();
    pyrelume::Renderer renderer = pyrelume::Renderer::Auto;
    if (!ParseToolRenderer(rendererText, renderer))
        return line.Problem("--renderer: '" + rendererText + "' is none of auto, cpu and gl");
    WebpOptions webp;
    // The reader delivers a whole number from 1 to 240; the WebP options hold the rate as a
    // double.
    webp.fps = static_cast<double>(fps);
    if (!quality.empty() && !ParseWebpQuality(quality, webp.quality))
        return line.Problem("--quality: '" + quality + "' is not a number 0..100");
    if (files.empty()) return line.Problem("no FILE given");
    if (files.size() > 1) return line.Problem("more than one FILE given");
    const std::string& file = files[0];
    std::vector<long long> ticks;
    if (const std::string problem = WebpNameProblem(webpPath); !problem.empty())
        return line.Problem("--webp: " + problem);
    std::string problem;
    if (!ParseTickList(tickText, ticks, problem)) return line.Problem(problem);
    std::string archivePath, pictureName;
    // Remembered because picture alone decides three later steps: which archive is opened, how the
    // record is chosen, and whether the archive was named by the user.
    const bool defaultPicture = picture.empty();
    if (defaultPicture)
        archivePath = DefaultArchivePath();
    else if (!SplitArchiveName(picture, archivePath, pictureName))
        return line.Problem("--picture: '" + picture + "' is not ARCHIVE:NAME");
    // "fx/peony.fx" gives "fx/peony.png". A FILE that already ends in .png would give its own
    // name, which the next test refuses.
    if (out.empty()) out = std::filesystem::path(file).replace_extension(".png").string();
    // SameFile is false for an output that does not exist yet, so only the overwriting of a real
    // input is stopped here.
    if (SameFile(out, file) || (!defaultPicture && SameFile(out, archivePath)))
        return Fail(command, out, "the output would replace an input");
    if (!webpPath.empty() &&
        (SameFile(webpPath, file) || (!defaultPicture && SameFile(webpPath, archivePath))))
        return Fail(command, webpPath, "the output would replace an input");

    EffectSettings settings;
    if (const int status = LoadEffect(command, file, settings); status != 0) return status;
    std::string webpError;
    // Asked before the show runs, because the animation is written at the very end and an unusable
    // folder would waste the whole rendering.
    if (!webpPath.empty() && !CheckOutputFolder(webpPath, webpError))
        return Fail(command, webpPath, webpError);

    pyrelume::Archive archive;
    // This archive object serves to find the record, to explain a failed load and to compare
    // looks; the show opens the same path by itself.
    if (const int status = OpenArchiveForReading(command, archivePath, archive, key); status != 0)
        return status;
    std::int32_t record = -1;
    if (defaultPicture) {
        // The record < 0 in the loop condition ends the search at the first picture record.
        for (std::int32_t i = 0; i < archive.RecordCount() && record < 0; ++i)
            if (archive.RecordTypeAt(i) == pyrelume::ImageRecordType) record = i;
        if (record < 0)
            return Fail(command, archivePath, "no picture records; give --picture ARCHIVE:NAME");
        // The show and the messages below go by name, so the default picture needs its name filled
        // in as well.
        pictureName = archive.RecordNameAt(record);
    } else {
        // A name that is not in the archive leaves record negative, which is tested below before
        // record is used as an index.
        record = archive.FindRecord(pictureName);
    }
    if (record < 0)
        return Fail(command, archivePath, "no record named '" + Printable(pictureName) + "'");
    if (archive.RecordTypeAt(record) != pyrelume::ImageRecordType)
        return Fail(command, archivePath,
                    "'" + Printable(pictureName) + "' is not a picture record (type " +
                        std::to_string(archive.RecordTypeAt(record)) + ")");

    // Drawn with no window: nothing shows, and no display is needed.
    std::unique_ptr<pyrelume::GraphicsLayer> gl =
        CreateOffscreenGraphics(renderer, "pyrekit fx preview");
    const std::unique_ptr<pyrelume::platform::Audio> audio =
        pyrelume::platform::CreateSilentAudio();
    // The show itself, with the one effect in place of its volleys, launched at the
    // centre of its 1024 x 768 stage as the particle manager launches any effect. Both
    // generators start from seed 0, so a preview repeats exactly.
    pyrelume::FrontendOptions options;
    // The show opens the archive through these options, so the key has to be passed on here too;
    // the one set on the archive object above does not reach it.
    options.archive = archivePath;
    options.archiveReadOnly = true;
    options.archiveKey = key;
    options.seed = 0;
    // Every step draws: a preview asks for each of its frames.
    options.skipRepeatedFrames = false;
    // An animation's frames each at their own moment; a still frame comes after whole
    // ticks either way (it is drawn with no time owed).
    options.smooth = !wholeTicks;
    // The effect starts at (512, 384), the middle of the frame. Without a relaunch it plays once
    // and then disappears, which the particle counts below allow for.
    options.solo = pyrelume::SoloEffect{settings, pictureName,
                                        Point2(PreviewWidth / 2.0f, PreviewHeight / 2.0f),
                                        /*overlayPictures=*/false, /*relaunch=*/false};
    // Must happen before the show exists and starts, so that no random number is drawn from an
    // unseeded state.
    pyrelume::SetRandomFloatSeed(0);
    pyrelume::HeadlessShow show(*gl, *audio, options);
    // Stops the show on each return below, including the failing ones. It is declared after show,
    // gl and audio, and is therefore destroyed before them, while everything that Stop may use
    // still exists.
    struct StopShow {
        pyrelume::HeadlessShow& show;
        ~StopShow() { show.Stop(); }
    } stopShow{show};
    if (!show.Start())
        return Fail(command, out, std::string("cannot start OpenGL: ") + gl->LastError());
    const pyrelume::ShowComponents& components = show.Components();
    // The show can start without the picture, and the effect would then be drawn without its
    // sprite; a negative index reveals that here.
    if (components.FindPicture(pictureName) < 0) {
        // The show keeps no word of why; reading the record again here tells it.
        std::vector<std::uint8_t> data;
        // The data and the return value do not matter; the load is repeated only to set the status
        // that LastLoadStatus and RecordFailure read.
        archive.LoadRecord(pictureName, data);
        std::string why = "picture '" + Printable(pictureName) + "' does not load";
        if (archive.LastLoadStatus() != pyrelume::LoadStatus::Ok)
            why += " (" + RecordFailure(archive, record, 0) + ")";
        return Fail(command, archivePath, why);
    }
    // The animation replaces the PNG: this branch returns before the strip is made, so --ticks and
    // -o have no effect on it.
    if (!webpPath.empty()) {
        int frames = 0;
        bool cut = false;
        if (!WriteEffectLife(show, *gl, webpPath, webp, isatty(2) == 1, frames, cut, webpError))
            return Fail(command, webpPath, webpError);
        // cut is set by WriteEffectLife when the effect outlasted the limit, and the message then
        // says that the animation is not the whole life.
        std::printf("%s: %d frames%s\n", webpPath.c_str(), frames,
                    cut ? " (the effect still ran after 60 s: cut there)" : "");
        WarnAboutLook(command, file, settings, &archive, archivePath, /*compare=*/true);
        return 0;
    }

    // Four tick counts make a strip 4096 pixels wide, and rgba then takes 4096 * 768 * 4 =
    // 12,582,912 bytes.
    const int stripWidth = PreviewWidth * int(ticks.size());
    std::vector<std::uint8_t> rgba(std::size_t(stripWidth) * PreviewHeight * 4);
    // Holds one shot at a time and is reused; each shot is copied into its place in rgba before
    // the next is read.
    std::vector<std::uint32_t> frame(static_cast<std::size_t>(PreviewWidth) * PreviewHeight);
    long long done = 0;
    std::string counts;
    for (std::size_t shot = 0; shot < ticks.size(); ++shot) {
        // One show runs through all shots, so only the difference is advanced: --ticks 10,25,50
        // runs 10, 15 and 25 ticks. This relies on the rising order that ParseTickList enforces.
        show.Tick(ticks[shot] - done);
        done = ticks[shot];
        // The effect is gone once it has finished.
        const pyrelume::ParticleManager* manager = components.Particles();
        // Index 0 is enough because the solo effect is the only one launched. A null pointer means
        // that it has ended and is counted as 0 particles; the frame is still drawn.
        const pyrelume::ParticleSystem* effect = manager ? manager->EffectAt(0) : nullptr;
        const int particles = effect != nullptr ? effect->Count() : 0;
        counts += (shot == 0 ? "" : ", ") + std::to_string(particles) + " particles after " +
                  std::to_string(ticks[shot]) + " ticks";
        // The frame as the ticks left it: no further tick comes due in it.
        const std::uint64_t presented = show.Host().FramesPresented();
        // The count of presented frames has to grow in this step. If it does not, nothing was
        // drawn, and the back buffer would yield an older picture as if it were this shot.
        show.Step(0);
        if (show.Host().FramesPresented() == presented ||
            !gl->ReadBackBuffer(frame.data(), PreviewWidth, PreviewHeight))
            return Fail(command, out, std::string("cannot draw the frame: ") + gl->LastError());
        // A8R8G8B8 words to RGBA bytes; the screen has no transparency, so alpha is opaque.
        for (int y = 0; y < PreviewHeight; ++y)
            for (int x = 0; x < PreviewWidth; ++x) {
                // Source and target rows differ in length: frame is one shot wide, rgba the whole
                // strip. With two shots (2048 wide), pixel x 5, y 2 of shot 1 goes to (2 * 2048 +
                // 1024 + 5) * 4 = byte 20500.
                const std::uint32_t p = frame[std::size_t(y) * PreviewWidth + std::size_t(x)];
                std::uint8_t* d = &rgba[(std::size_t(y) * std::size_t(stripWidth) +
                                         shot * PreviewWidth + std::size_t(x)) *
                                        4];
                // The casts keep the lowest 8 bits after each shift: 0xFF336699 becomes 0x33,
                // 0x66, 0x99. Working on the word's value makes this independent of the machine's
                // byte order.
                d[0] = std::uint8_t(p >> 16);
                d[1] = std::uint8_t(p >> 8);
                d[2] = std::uint8_t(p);
                d[3] = 255;
            }
    }
    std::string error;
    // The strip is written once, after all shots, so a shot that fails leaves no partial picture.
    if (!WritePngRgba(out, stripWidth, PreviewHeight, rgba, error))
        return Fail(command, out, error);
    std::printf("%s: %s\n", out.c_str(), counts.c_str());
    // After the picture: a preview that fails says only why.
    WarnAboutLook(command, file, settings, &archive, archivePath, /*compare=*/true);
    return 0;
}

// ---------------------------------------------------------------------------------
// fx compile, fx decompile, fx fields
// ---------------------------------------------------------------------------------

std::string CompileHelp() {
    std::string text =
        "usage: pyrekit fx compile IN.fx [[-o] OUT.pss]\n"
        "\n"
        "Compiles an effect source (lines 'Field = value', named like the fields of the\n"
        "effect settings record; '#' comments; colours #RRGGBB[AA]; angles in radians or\n"
        "with 'deg') into the 136-byte record of a .pss archive record. Unknown fields\n"
        "and values out of range are rejected with the file, line and field; a minimum\n"
        "above its maximum is a warning. OUT (by default IN with the extension .pss,\n"
        "beside it) must not be IN. 'pyrekit fx fields' lists every field.\n"
        "\n"
        "As 'pyrekit content build' does, it warns when the burst shows no light or clips\n"
        "to a flat white patch. These warnings concern the effect alone; whether it looks\n"
        "nearly the same as another effect, fx preview and fx watch say (they compare it\n"
        "with the effects of an archive).\n";
    return text;
}

// Reads the source, writes the record, then checks the look. The record is already in place when
// the look warnings appear, so they cannot hold it back.
int RunFxCompile(const std::vector<std::string>& args) {
    const char* command = "fx compile";
    std::string in, out;
    CommandLine line(command, args);
    // InAndOut returns false both for a bad option, already recorded in line, and for a wrong
    // number of files, which is worded here.
    if (!line.InAndOut(in, out))
        return line.Ok() ? line.Problem("expected IN.fx and at most one OUT.pss") : line.Status();
    // Beside its source, as fx preview puts its picture.
    const bool besideSource = out.empty();
    if (besideSource) out = std::filesystem::path(in).replace_extension(".pss").string();
    // SameFile needs both files to exist; comparing the names also catches an input that is
    // missing. Giving "x.pss" without an output derives the same name and ends here.
    if (SameFile(in, out) || in == out)
        return Fail(command, out, "the output would replace its own source");
    EffectSettings settings;
    std::string error;
    std::vector<std::string> warnings;
    // error already names the file and the place in it, so it is printed as it is. Returning here
    // leaves an existing OUT untouched.
    if (!CompileEffectFile(in, settings, error, &warnings)) {
        std::fprintf(stderr, "pyrekit %s: %s\n", command, error.c_str());
        return 1;
    }
    for (const std::string& w : warnings)
        std::fprintf(stderr, "pyrekit %s: %s\n", command, w.c_str());
    const pyrelume::EffectSettingsBytes bytes = pyrelume::EncodeEffectSettings(settings);
    if (!WriteFileAtomically(out, bytes.data(), bytes.size(), error))
        return Fail(command, out, error);
    // The effect alone: comparing it with the effects of the default archive would take
    // a dozen times as long as the rest (fx preview and fx watch do). The default
    // archive's sheet saves drawing one.
    pyrelume::Archive show;
    // The archive is optional here: when none is found or it does not open, the check gets a null
    // pointer and compiling still succeeds.
    const std::optional<std::string> showPath = FindDefaultArchive();
    if (showPath) {
        show.SetFileName(*showPath);
        show.SetOpenMode(pyrelume::opReadOnly);
    }
    // The && matters: OpenArchive is tried only after a file name has been set. The archive lives
    // until the function returns, so the pointer stays valid throughout the check.
    WarnAboutLook(command, in, settings, showPath && show.OpenArchive() ? &show : nullptr,
                  showPath.value_or(""), /*compare=*/false);
    // Printed only when the output name was derived, because the user has not seen it yet; a name
    // given on the command line needs no echo.
    if (besideSource) std::printf("%s: compiled from %s\n", out.c_str(), in.c_str());
    return 0;
}

std::string DecompileHelp() {
    return "usage: pyrekit fx decompile IN.pss [[-o] OUT.fx]\n"
           "\n"
           "Writes the effect source of a 136-byte effect settings record (to standard\n"
           "output when OUT.fx is not given): every field, numbers as the shortest decimal\n"
           "that compiles back to the same bytes, angles in degrees. Flags come out as true\n"
           "or false and the reserved bytes are not kept.\n";
}

// The reverse of fx compile. It accepts only a record, never a source, and writes text to OUT or,
// without one, to standard output.
int RunFxDecompile(const std::vector<std::string>& args) {
    const char* command = "fx decompile";
    std::string in, out;
    CommandLine line(command, args);
    if (!line.InAndOut(in, out))
        return line.Ok() ? line.Problem("expected IN.pss and at most one OUT.fx") : line.Status();
    // With no output named there is nothing to overwrite, so the comparison is skipped. Comparing
    // the strings covers names for which SameFile cannot find a file.
    if (!out.empty() && (SameFile(in, out) || in == out))
        return Fail(command, out, "the output would replace its own record");
    std::vector<std::uint8_t> bytes;
    std::string error;
    if (!ReadWholeFile(in, bytes, error)) return Fail(command, in, error);
    // The size is the only test for a record, and it has to come before DecodeEffectSettings,
    // which is given exactly EffectSettingsSize bytes.
    if (bytes.size() != pyrelume::EffectSettingsSize) {
        const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        // The added hint is for the likely mix-up of the two directions: a readable text of
        // another size was probably meant for fx compile.
        return Fail(
            command, in,
            std::to_string(bytes.size()) + " bytes; an effect record has " +
                std::to_string(pyrelume::EffectSettingsSize) +
                (!bytes.empty() && !LooksBinary(text) ? " (this looks like a source)" : ""));
    }
    const std::string text = FormatEffectSource(pyrelume::DecodeEffectSettings(bytes));
    // "-" gets here because Positional and Text both accept it as a name; it means standard
    // output, not a file called "-".
    if (out.empty() || out == "-") {
        // Both tests are needed: fwrite may only fill the buffer, and a full disk or closed pipe
        // then shows at the flush.
        if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() ||
            std::fflush(stdout) != 0)
            return Fail(command, "<stdout>", std::strerror(errno));
        return 0;
    }
    if (!WriteFileAtomically(out, text.data(), text.size(), error))
        return Fail(command, out, error);
    return 0;
}

std::string FieldsHelp() {
    return "usage: pyrekit fx fields [--markdown]\n"
           "\n"
           "Lists every field of an effect source with its unit, allowed range, the value\n"
           "it has when left out, and its meaning. Angles take radians, or degrees with\n"
           "'deg'; a field left out is zero, so the fields whose range excludes zero must\n"
           "be given. --markdown prints the table as Markdown.\n";
}

// Needs no file, so a stray argument is refused instead of ignored; Positional collects it in
// extra only to be able to name it.
int RunFxFields(const std::vector<std::string>& args) {
    bool markdown = false;
    std::vector<std::string> extra;
    CommandLine line("fx fields", args);
    while (line.Next())
        line.Flag("--markdown", markdown) || line.Positional(extra);
    if (!line.Ok()) return line.Status();
    if (!extra.empty()) return line.Problem("unexpected argument '" + extra[0] + "'");
    // The Markdown and plain forms come from the same function, so the two listings cannot drift
    // apart in this command.
    std::fputs(FieldsTable(markdown).c_str(), stdout);
    return 0;
}

} // namespace

// The table is built at the first call and lives until the program ends, so callers may keep the
// reference and pointers to its entries. Each entry holds the name, a summary, the function to
// run, the function for the help text and an example. A new command needs an entry here to be
// listed, and its name should match the one its messages use.
const std::vector<Command>& FxCommands() {
    static const std::vector<Command> commands = {
        {"fx simulate", "run an effect and print its particles per tick (CSV)", &RunFxSimulate,
         &SimulateHelp, "pyrekit fx simulate content/effects/peony_red.fx --ticks 10 --at 400,300"},
        {"fx preview", "draw an effect into a PNG (offscreen OpenGL)", &RunFxPreview, &PreviewHelp,
         "pyrekit fx preview content/effects/peony_red.fx --ticks 10,25,50,100 -o peony.png"},
        {"fx compile", "compile an effect source (.fx) into a .pss record", &RunFxCompile,
         &CompileHelp, "pyrekit fx compile content/effects/peony_red.fx -o peony.pss"},
        {"fx decompile", "write the effect source of a .pss record", &RunFxDecompile,
         &DecompileHelp, "pyrekit fx decompile peony.pss -o peony.fx"},
        {"fx watch", "run an effect source in a window, reloaded at every save", &RunFxWatch,
         &WatchHelp, "pyrekit fx watch content/effects/willow.fx"},
        {"fx fields", "list the fields of an effect source: unit, range, default, meaning",
         &RunFxFields, &FieldsHelp, "pyrekit fx fields --markdown"},
    };
    return commands;
}

} // namespace pyrekit
