// pyrekit capture and soak: the real show director, run with nobody watching.
//
// capture draws through OpenGL with no display (SDL's offscreen driver) in fixed 20 ms
// frames with a fixed seed and writes PNG frames plus a contact sheet; soak runs the
// director's schedule with every effect's update and drawing into the recording graphics
// layer for hours of simulated time as fast as it can and reports the peaks and the
// memory it held.
#include "Command.h"
#include "PngFile.h"
#include "RecordContent.h"
#include "ToolGraphics.h"
#include "WebpWriter.h"

#include "archive/ArchiveWriter.h"
#include "archive/ImageRecord.h"

#include "platform/Headless.h"
#include "render/GlGraphics.h"
#include "render/RecordingGraphics.h"
#include "show/HeadlessShow.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace pyrekit {
namespace {

using namespace pyrelume;

constexpr std::int64_t kFrameUs = 20000; // every frame of a headless run lasts 20 ms
// A capture's frames: as many a second as the show can be asked for, and the longest
// pass of the clock (25 ticks; a pass pays at most 32).
constexpr double kMaxCaptureFps = 240;
constexpr std::int64_t kLongestPassUs = 500000;

// The archive and seed of a run, as the show host takes them; the archive is only read.
FrontendOptions HeadlessOptions(const std::string& archive, std::uint32_t seed) {
    FrontendOptions options;
    options.archive = archive;
    options.archiveReadOnly = true;
    options.seed = seed;
    return options;
}

// Options shared by both commands: ARCHIVE and --seed N.
struct RunOptions {
    std::string archive;
    // Both commands parse --seed into a 64-bit local that also starts at 1 and then overwrite this
    // field, so a new default has to be set there too.
    std::uint32_t seed = 1;
};

// A tool polls no window events, so SDL's handlers for SIGINT and SIGTERM would turn
// Ctrl-C into an event nobody reads: leave the signals their default meaning.
void KeepDefaultSignals() {
    // The last argument 0 keeps a value the user has already put in the environment. SDL looks at
    // it while starting up, so both commands call this before they create graphics or audio.
    setenv("SDL_NO_SIGNAL_HANDLERS", "1", 0);
}

// The archive must be one (the show would write an empty archive in place of a missing
// one; a tool must not), and one without effects or pictures is worth a word: the run
// would draw an empty night.
int CheckArchive(const char* command, const std::string& path) {
    Archive archive;
    if (const int status = OpenArchiveForReading(command, path, archive); status != 0)
        return status;
    bool effects = false, pictures = false;
    for (std::int32_t i = 0; i < archive.RecordCount(); ++i) {
        effects = effects || ShowLoadsEffect(archive.RecordNameAt(i));
        pictures = pictures || archive.RecordTypeAt(i) == ImageRecordType;
    }
    if (!effects) Warn(command, path, "no effect templates (.pss records): nothing will launch");
    if (!pictures) Warn(command, path, "no pictures: the particles have no sprite");
    return 0;
}

// A copy of the archive with NAME as its only effect template, in the temporary
// folder; removed again by the destructor.
class OnlyEffectArchive {
public:
    ~OnlyEffectArchive() {
        if (!path_.empty()) std::remove(path_.c_str());
    }
    // Returns 0, or the exit status after the message.
    int Make(const char* command, const std::string& archive, const std::string& name) {
        ArchiveWriter writer;
        std::string error;
        if (!writer.LoadExisting(archive, error)) return Fail(command, archive, error);
        ArchiveWriter only;
        // Only the effects the show loads are listed or chosen: the show finds a record
        // by name without regard to case, but loads effects only from names ending in
        // ".pss" in lower case.
        const std::string wanted = EndsWithNoCase(name, ".pss") ? name : name + ".pss";
        bool found = false;
        std::string effects, unloaded;
        for (const pyrelume::StoredRecord& r : writer.Records()) {
            const bool matches = r.Name.size() == wanted.size() && EndsWithNoCase(r.Name, wanted);
            if (!ShowLoadsEffect(r.Name)) {
                if (matches && unloaded.empty()) unloaded = r.Name;
                only.Add(pyrelume::StoredRecord(r));
                continue;
            }
            effects += (effects.empty() ? "" : ", ") + r.Name;
            if (!found && matches) {
                found = true;
                only.Add(pyrelume::StoredRecord(r));
            }
        }
        if (!found && !unloaded.empty())
            return Fail(command, archive,
                        "--only: the show does not load '" + Printable(unloaded) +
                            "': it loads effects only from names ending in '.pss', in lower "
                            "case (name it '" +
                            Printable(LoadedEffectName(unloaded)) + "')");
        if (!found)
            return Fail(command, archive,
                        "--only: no effect named '" + Printable(name) + "' (there are: " + effects +
                            ")");
        std::string temp =
            (std::filesystem::temp_directory_path() / "pyrekit-only-XXXXXX").string();
        const int fd = mkstemp(temp.data());
        if (fd < 0) return Fail(command, temp, std::strerror(errno));
        ::close(fd);
        path_ = temp;
        if (!only.Write(path_, error)) return Fail(command, path_, error);
        return 0;
    }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// ---------------------------------------------------------------------------
// capture
// ---------------------------------------------------------------------------

std::string CaptureHelp() {
    return "usage: pyrekit capture ARCHIVE --seconds S -o DIR [--seed N] [--fps F]\n"
           "                       [--only NAME] [--force] [--no-smooth] [--renderer R]\n"
           "       pyrekit capture ARCHIVE --seconds S --webp FILE.webp [--quality Q] [...]\n\n"
           "Runs the show's director on ARCHIVE with no display (on the processor, or OpenGL\n"
           "through SDL's offscreen driver), with the launch schedule seeded by N (default 1), for "
           "S\n"
           "seconds of show time (above 0, up to 3600), and writes F frames per second\n"
           "(default 2, above 0 up to 240), each drawn at its own moment with every spark\n"
           "part of the way to its next tick (--no-smooth: whole ticks, as the show's own\n"
           "window draws them), as DIR/frame-NNNNN.png (NNNNN: the frame's time in 1/50 s,\n"
           "or in 1/F s above 50 frames a second) plus DIR/contact.png, a sheet of every\n"
           "written frame at a quarter size.\n\n"
           "With --webp the frames go into an animated WebP instead (or as well, with -o),\n"
           "lossy at quality Q (0..100, default 75), F frames per second (default 25).\n\n"
           "  --only NAME  launch only the effect NAME (e.g. willow or willow.pss)\n"
           "  --force      a DIR that already holds frames is cleared of them first\n"
           "               (without it such a DIR is refused)\n" +
           std::string(kRendererHelp) +

           "Progress lines go to stderr when it is a terminal.\n";
}

// Turns pixels packed as 0xAARRGGBB into the byte order R, G, B, A that the PNG and WebP writers
// are given. Shifting makes the result independent of the machine's byte order: 0x00102030 becomes
// the bytes 10 20 30 FF in hex.
void ToRgba(const std::vector<std::uint32_t>& argb, std::vector<std::uint8_t>& rgba) {
    rgba.resize(argb.size() * 4);
    for (std::size_t i = 0; i < argb.size(); ++i) {
        const std::uint32_t p = argb[i];
        rgba[i * 4 + 0] = static_cast<std::uint8_t>(p >> 16);
        rgba[i * 4 + 1] = static_cast<std::uint8_t>(p >> 8);
        rgba[i * 4 + 2] = static_cast<std::uint8_t>(p);
        rgba[i * 4 + 3] = 255; // the screen has no transparency
    }
}

// Thumbnails at a quarter of the size, up to 6 per row, box-filtered.
bool WriteContactSheet(const std::string& path, int width, int height,
                       const std::vector<std::vector<std::uint8_t>>& frames, std::string& error) {
    constexpr int kScale = 4;
    constexpr int kColumns = 6;
    constexpr int kGap = 4;
    // Whole division: when the width or height is not a multiple of 4, the last one to three
    // columns or rows of the frame are left out, which also keeps the filter below inside the
    // frame.
    const int tw = width / kScale;
    const int th = height / kScale;
    const int count = static_cast<int>(frames.size());
    // With fewer than six frames the sheet is only as wide as they need.
    const int columns = std::min(count, kColumns);
    // Rounds up, so a partly filled last row counts: 7 frames give (7 + 5) / 6 = 2 rows.
    const int rows = (count + kColumns - 1) / kColumns;
    // There is a gap on both outer edges as well as between thumbnails, hence one more gap than
    // columns. Three frames 1024 wide give 3 * 256 + 4 * 4 = 784 pixels.
    const int sheetW = columns * tw + (columns + 1) * kGap;
    const int sheetH = rows * th + (rows + 1) * kGap;
    std::vector<std::uint8_t> sheet(static_cast<std::size_t>(sheetW) * sheetH * 4, 0);
    // Sets every alpha byte, so gaps and unused places come out as opaque black. The copy loop
    // below writes only the three colour bytes and relies on this.
    for (std::size_t i = 3; i < sheet.size(); i += 4)
        sheet[i] = 255;
    for (int f = 0; f < count; ++f) {
        // Frames fill the sheet row by row. For f = 7 and frames of 1024 x 768 the column and row
        // are both 1, so the corner lies at 4 + 260 = 264 across and 4 + 196 = 200 down.
        const int ox = kGap + (f % kColumns) * (tw + kGap);
        const int oy = kGap + (f / kColumns) * (th + kGap);
        for (int y = 0; y < th; ++y)
            for (int x = 0; x < tw; ++x)
                for (int c = 0; c < 3; ++c) {
                    // Adds up one colour of a 4 x 4 block and divides by 16, rounding down. The
                    // largest sum is 16 * 255 = 4080. Each frame must hold width * height * 4
                    // bytes, as ToRgba makes them.
                    int sum = 0;
                    for (int dy = 0; dy < kScale; ++dy)
                        for (int dx = 0; dx < kScale; ++dx)
                            sum += frames[f][((static_cast<std::size_t>(y * kScale + dy) * width) +
                                              x * kScale + dx) *
                                                 4 +
                                             c];
                    sheet[((static_cast<std::size_t>(oy + y) * sheetW) + ox + x) * 4 + c] =
                        static_cast<std::uint8_t>(sum / (kScale * kScale));
                }
    }
    return WritePngRgba(path, sheetW, sheetH, sheet, error);
}

// Frames of an earlier capture in dir: frame-*.png and contact.png.
std::vector<std::filesystem::path> OldFrames(const std::string& dir) {
    std::vector<std::filesystem::path> frames;
    std::error_code ec;
    // With an error code instead of an exception, a folder that does not exist yet gives an empty
    // loop, and so an empty list, which is the usual case for a first capture.
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        const std::string name = entry.path().filename().string();
        // Whatever stands between frame- and .png counts, digits or not, so a file such as
        // frame-best.png is also on the list that --force deletes. Other files in the folder are
        // left alone.
        if ((name.rfind("frame-", 0) == 0 && name.ends_with(".png")) || name == "contact.png")
            frames.push_back(entry.path());
    }
    return frames;
}

int Capture(const std::vector<std::string>& args) {
    const char* command = "capture";
    RunOptions run;
    double seconds = -1;
    double fps = 0; // not given
    long long seed = 1;
    bool force = false;
    bool wholeTicks = false;
    std::string outDir, only, webpPath, quality, rendererText = "auto";
    std::vector<std::string> archives;
    CommandLine line(command, args);
    while (line.Next())
        line.Number("--seconds", 0, 3600, seconds, false) ||
            line.Int("--seed", 0, 4294967295LL, seed) ||
            line.Number("--fps", 0, kMaxCaptureFps, fps, false) ||
            line.Text({"-o", "--out"}, outDir) || line.Text({"--only"}, only) ||
            line.Text({"--webp"}, webpPath) || line.Text({"--quality"}, quality) ||
            line.Flag("--force", force) || line.Flag("--no-smooth", wholeTicks) ||
            line.Text({"--renderer"}, rendererText) || line.Positional(archives);
    if (!line.Ok()) return line.Status();
    Renderer renderer = Renderer::Auto;
    if (!ParseToolRenderer(rendererText, renderer))
        return line.Problem("--renderer: '" + rendererText + "' is none of auto, cpu and gl");
    if (archives.size() != 1) return line.Problem("expected one ARCHIVE");
    if (seconds < 0) return line.Problem("--seconds S is required");
    if (outDir.empty() && webpPath.empty())
        return line.Problem("no output given (-o DIR or --webp FILE.webp)");
    WebpOptions webp;
    if (!quality.empty() && !ParseWebpQuality(quality, webp.quality))
        return line.Problem("--quality: '" + quality + "' is not a number 0..100");
    // An animation is watched at its own pace; PNG frames are for looking at one by one.
    if (fps == 0) fps = webpPath.empty() ? 2 : 25;
    webp.fps = fps;
    run.archive = archives[0];
    run.seed = std::uint32_t(seed);
    if (const std::string problem = WebpNameProblem(webpPath); !problem.empty())
        return line.Problem("--webp: " + problem);
    if (const int status = CheckArchive(command, run.archive); status != 0) return status;
    std::string webpError;
    if (!webpPath.empty() && !CheckOutputFolder(webpPath, webpError))
        return Fail(command, webpPath, webpError);
    OnlyEffectArchive onlyArchive;
    if (!only.empty()) {
        if (const int status = onlyArchive.Make(command, run.archive, only); status != 0)
            return status;
    }
    std::error_code ec;
    if (!outDir.empty()) {
        if (std::filesystem::exists(outDir, ec) && !std::filesystem::is_directory(outDir, ec))
            return Fail(command, outDir, "not a folder");
        const std::vector<std::filesystem::path> old = OldFrames(outDir);
        if (!old.empty() && !force)
            return Fail(command, outDir,
                        "already holds frames of a capture (" + std::to_string(old.size()) +
                            " files); --force clears them first");
        for (const auto& frame : old)
            std::filesystem::remove(frame, ec);
        std::filesystem::create_directories(outDir, ec);
        if (ec) return Fail(command, outDir, "cannot make the folder: " + ec.message());
    }
    const bool progressShown = isatty(2) == 1;

    KeepDefaultSignals();
    // No display: the show's own layers, drawn with no window (OpenGL into an offscreen
    // surface).
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    std::unique_ptr<GraphicsLayer> graphics = CreateOffscreenGraphics(renderer, "pyrekit capture");
    const std::unique_ptr<platform::Audio> audio = platform::CreateMixerAudio();
    FrontendOptions options =
        HeadlessOptions(only.empty() ? run.archive : onlyArchive.Path(), run.seed);
    options.smooth = !wholeTicks;
    // Each frame of the capture is one pass of the show: every one is drawn.
    options.skipRepeatedFrames = false;
    HeadlessShow show(*graphics, *audio, options);
    if (!show.Start())
        return Fail(command, run.archive,
                    "the show did not start: " + show.Failure() + " (" + graphics->LastError() +
                        ")");
    const ShowComponents& components = show.Components();

    const int width = components.Device.Width();
    const int height = components.Device.Height();
    AnimatedWebp animation;
    if (!webpPath.empty() && !animation.Begin(webpPath, width, height, webp, webpError)) {
        show.Stop();
        return Fail(command, webpPath, webpError);
    }
    // Frame k at k / F seconds of show time, in whole microseconds from the start (not
    // rounded frame by frame), named by that time in units of 1/50 s (1/F s above 50 a
    // second): every name stays apart.
    const long totalFrames = std::lround(std::floor(seconds * fps + 1e-9));
    const double nameUnitUs = 1e6 / std::max(fps, 1e6 / kFrameUs);
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
    std::vector<std::vector<std::uint8_t>> shots;
    int written = 0;
    int status = 0;
    // The clock's first pass pays no time: it starts the clock at the show's start.
    show.Step(0);
    std::int64_t nowUs = 0;
    for (long frame = 0; frame < totalFrames && status == 0; ++frame) {
        const auto atUs = static_cast<std::int64_t>(std::llround((frame + 1) * 1e6 / fps));
        // A pass pays at most 32 ticks: a long gap between frames runs in parts.
        const std::int64_t gapUs = atUs - nowUs;
        const std::int64_t parts = (gapUs + kLongestPassUs - 1) / kLongestPassUs;
        std::int64_t doneUs = 0;
        for (std::int64_t part = 1; part <= parts; ++part) {
            const std::int64_t toUs = gapUs * part / parts;
            show.Step(toUs - doneUs);
            doneUs = toUs;
        }
        nowUs = atUs;
        if (!graphics->ReadBackBuffer(pixels.data(), width, height)) {
            status = Fail(command, outDir,
                          std::string("cannot read the frame back: ") + graphics->LastError());
            break;
        }
        std::vector<std::uint8_t> rgba;
        ToRgba(pixels, rgba);
        ++written;
        if (!webpPath.empty() && !animation.AddFrame(rgba.data(), webpError)) {
            status = Fail(command, webpPath, webpError);
            break;
        }
        if (outDir.empty()) {
            if (progressShown)
                std::fprintf(stderr, "\rcapture: frame %d (%ld of %ld frames run)", written,
                             frame + 1, totalFrames);
            continue;
        }
        char name[32];
        std::snprintf(name, sizeof name, "frame-%05ld.png",
                      std::lround(static_cast<double>(atUs) / nameUnitUs));
        const std::string path = (std::filesystem::path(outDir) / name).string();
        std::string error;
        if (!WritePngRgba(path, width, height, rgba, error)) {
            status = Fail(command, path, error);
            break;
        }
        if (progressShown)
            std::fprintf(stderr, "\rcapture: %s (%ld of %ld frames run)", name, frame + 1,
                         totalFrames);
        shots.push_back(std::move(rgba));
    }
    if (progressShown) std::fprintf(stderr, "\n");
    show.Stop();
    if (status != 0) return status;
    if (!webpPath.empty()) {
        if (!animation.Finish(webpError)) return Fail(command, webpPath, webpError);
        std::printf("%d frames of %d x %d written to %s\n", animation.Frames(), width, height,
                    webpPath.c_str());
        if (outDir.empty()) return 0;
    }
    std::string error;
    const std::string sheet = (std::filesystem::path(outDir) / "contact.png").string();
    if (!shots.empty() && !WriteContactSheet(sheet, width, height, shots, error))
        return Fail(command, sheet, error);
    std::printf("%d frames written to %s, contact sheet %s\n", written, outDir.c_str(),
                sheet.c_str());
    return 0;
}

// ---------------------------------------------------------------------------
// soak
// ---------------------------------------------------------------------------

std::string SoakHelp() {
    return "usage: pyrekit soak [ARCHIVE] --hours H [--seed N]\n\n"
           "Runs the show's director on ARCHIVE (default: " +
           DefaultArchivePath() +
           ")\n"
           "for H hours of show time (above 0, up to 1000) as fast as it can: every tick's\n"
           "updates and launches, and every frame's drawing into the recording graphics\n"
           "layer, in fixed 20 ms frames with the launch schedule seeded by N (default 1).\n"
           "Prints progress, then the peak live particles, the peak running effects and the\n"
           "resident memory at the start, after the first minute of show time and at the\n"
           "end. Exit status 1 when the memory at the end is more than 5 % above the memory\n"
           "after the first minute.\n";
}

// Resident memory of this process in KiB, 0 when it cannot be read.
long ResidentKiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    // The first two fields of statm are the total and the resident size, both in pages. A file
    // that is missing or cannot be parsed gives 0.
    if (!(statm >> pages >> resident)) return 0;
    // Pages to KiB: with pages of 4096 bytes, 1000 pages are 4000 KiB.
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Steps the show like Capture, but into a recording layer, so it needs no OpenGL and writes no
// pictures. It tracks the peaks frame by frame and compares the memory after the first minute with
// that at the end, since start-up allocations would hide a slow growth.
int Soak(const std::vector<std::string>& args) {
    const char* command = "soak";
    RunOptions run;
    double hours = -1;
    long long seed = 1;
    std::vector<std::string> archives;
    CommandLine line(command, args);
    while (line.Next())
        line.Number("--hours", 0, 1000, hours, false) ||
            line.Int("--seed", 0, 4294967295LL, seed) || line.Positional(archives);
    if (!line.Ok()) return line.Status();
    if (archives.size() > 1) return line.Problem("more than one ARCHIVE given");
    if (hours < 0) return line.Problem("--hours H is required");
    run.archive = archives.empty() ? DefaultArchivePath() : archives[0];
    run.seed = std::uint32_t(seed);
    if (const int status = CheckArchive(command, run.archive); status != 0) return status;

    KeepDefaultSignals();
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    // Taken before the graphics layer, audio and show exist, so it is the size of the bare tool
    // after the archive check.
    const long startKiB = ResidentKiB();
    RecordingGraphics graphics;
    graphics.keepDrawContents = false;
    const std::unique_ptr<platform::Audio> audio = platform::CreateMixerAudio();
    HeadlessShow show(graphics, *audio, HeadlessOptions(run.archive, run.seed));
    if (!show.Start())
        return Fail(command, run.archive, "the show did not start: " + show.Failure());
    const ShowComponents& components = show.Components();

    // 60000000 / 20000 = 3000 frames. Two hours are therefore 2 * 60 * 3000 = 360000 frames, and a
    // progress line appears every 30000.
    constexpr long kFramesPerMinute = 60L * 1000000 / kFrameUs;
    const long totalFrames = std::lround(hours * 60.0 * kFramesPerMinute);
    const long progressEvery = 10 * kFramesPerMinute;
    long peakParticles = 0;
    int peakEffects = 0;
    long firstMinuteKiB = 0;
    long long drawCalls = 0;
    const auto wallStart = std::chrono::steady_clock::now();
    // Counts from 1, so frame is the number of steps done once Step returns, and frame 3000 is
    // exactly the end of the first minute.
    for (long frame = 1; frame <= totalFrames; ++frame) {
        show.Step(kFrameUs);
        // Has to be read before ClearRecords below. Clearing in every frame also keeps the records
        // from piling up and being mistaken for growth of the show.
        drawCalls += graphics.DrawCallCount();
        // The recording layer keeps a copy of every draw; a soak only counts them.
        graphics.ClearRecords();
        // The pointer may be null, and such a frame leaves the peaks as they are.
        if (const ParticleManager* particles = components.Particles()) {
            long live = 0;
            for (int i = 0; i < particles->Count(); ++i)
                live += particles->EffectAt(i)->Count();
            // The particle peak is the largest sum over all effects in one frame, not the sum of
            // each effect's own peak. It and the effect peak may come from different frames.
            peakParticles = std::max(peakParticles, live);
            peakEffects = std::max(peakEffects, particles->Count());
        }
        if (frame == kFramesPerMinute) firstMinuteKiB = ResidentKiB();
        // The second condition gives the last frame a line too, so that a run shorter than ten
        // minutes also reports once.
        if (frame % progressEvery == 0 || frame == totalFrames) {
            const double wall =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
            std::fprintf(stderr, "soak: %.2f of %.2f hours of show time, %.0f s, %ld KiB\n",
                         static_cast<double>(frame) / (60.0 * kFramesPerMinute), hours, wall,
                         ResidentKiB());
        }
    }
    // Measured before Stop, while the show still holds its memory; afterwards, whatever it frees
    // would hide growth.
    const long endKiB = ResidentKiB();
    show.Stop();
    // A run shorter than one minute never took the middle reading. Using the end value makes the
    // growth 0, so such a run cannot fail on memory.
    if (firstMinuteKiB == 0) firstMinuteKiB = endKiB;
    const double growth =
        100.0 * static_cast<double>(endKiB - firstMinuteKiB) / static_cast<double>(firstMinuteKiB);
    std::printf("show time            %.2f h (%ld frames, %lld draw calls)\n", hours, totalFrames,
                drawCalls);
    std::printf("peak live particles  %ld\n", peakParticles);
    std::printf("peak running effects %d\n", peakEffects);
    std::printf("resident memory      start %ld KiB, after 1 min %ld KiB, end %ld KiB (%+.1f %%)\n",
                startKiB, firstMinuteKiB, endKiB, growth);
    // The figures are printed first, so they are there for a failed run as well. From 50000 to
    // 53000 KiB is 6 % and fails; exactly 5 %, or a shrinking process, passes.
    if (growth > 5.0) {
        char text[96];
        std::snprintf(text, sizeof text, "resident memory grew by %.1f %% after the first minute",
                      growth);
        return Fail(command, run.archive, text);
    }
    return 0;
}

} // namespace

const std::vector<Command>& ShowCommands() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. The handlers are local to this namespace block and can be reached from outside only
    // through these pointers.
    static const std::vector<Command> commands = {
        {"capture", "run the show with no display and write PNG frames", &Capture, &CaptureHelp,
         "pyrekit capture Brightmoor.bas --seconds 6 --fps 1 --seed 11 -o shots"},
        {"soak", "run the show for hours of show time and report peaks and memory", &Soak,
         &SoakHelp, "pyrekit soak Brightmoor.bas --hours 2 --seed 3"},
    };
    return commands;
}

} // namespace pyrekit
