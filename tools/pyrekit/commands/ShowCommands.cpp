// pyrekit capture and soak: the real show director, run with nobody watching.
//
// capture draws through OpenGL with no display (SDL's offscreen driver) in fixed 20 ms
// frames with a fixed seed and writes PNG frames plus a contact sheet; soak runs the
// director's schedule with every effect's update and drawing into the recording graphics
// layer for hours of simulated time as fast as it can and reports the peaks and the
// memory it held.
#include "Command.h"
#include "PngFile.h"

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

// The archive and seed of a run, as the show host takes them; the archive is only read.
FrontendOptions HeadlessOptions(const std::string& archive, std::uint32_t seed) {
    FrontendOptions options;
    options.archive = archive;
    options.archiveReadOnly = true;
    options.seed = seed;
    return options;
}

bool ParseNumber(const std::string& text, double& value) {
    char* end = nullptr;
    errno = 0;
    value = std::strtod(text.c_str(), &end);
    return errno == 0 && end != text.c_str() && *end == '\0' && std::isfinite(value);
}

// Options shared by both commands: ARCHIVE and --seed N.
struct RunOptions {
    std::string archive;
    std::uint32_t seed = 1;
};

int Usage(const char* usage) {
    std::fprintf(stderr, "usage: %s\n", usage);
    return 2;
}

// A tool polls no window events, so SDL's handlers for SIGINT and SIGTERM would turn
// Ctrl-C into an event nobody reads: leave the signals their default meaning.
void KeepDefaultSignals() {
    setenv("SDL_NO_SIGNAL_HANDLERS", "1", 0);
}

bool CheckArchive(const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        // The show would write an empty archive in place of a missing one; a tool must not.
        std::fprintf(stderr, "pyrekit: %s: no such archive\n", path.c_str());
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// capture
// ---------------------------------------------------------------------------

constexpr const char* kCaptureUsage =
    "pyrekit capture ARCHIVE --seconds S [--seed N] [--fps F] --out DIR";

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
    const int tw = width / kScale;
    const int th = height / kScale;
    const int count = static_cast<int>(frames.size());
    const int columns = std::min(count, kColumns);
    const int rows = (count + kColumns - 1) / kColumns;
    const int sheetW = columns * tw + (columns + 1) * kGap;
    const int sheetH = rows * th + (rows + 1) * kGap;
    std::vector<std::uint8_t> sheet(static_cast<std::size_t>(sheetW) * sheetH * 4, 0);
    for (std::size_t i = 3; i < sheet.size(); i += 4)
        sheet[i] = 255;
    for (int f = 0; f < count; ++f) {
        const int ox = kGap + (f % kColumns) * (tw + kGap);
        const int oy = kGap + (f / kColumns) * (th + kGap);
        for (int y = 0; y < th; ++y)
            for (int x = 0; x < tw; ++x)
                for (int c = 0; c < 3; ++c) {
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

int Capture(const std::vector<std::string>& args) {
    if (WantsHelp(args)) {
        std::printf("usage: %s\n\n"
                    "Runs the show's director on ARCHIVE with no display (OpenGL through SDL's\n"
                    "offscreen driver) in fixed 20 ms frames, with the launch schedule seeded\n"
                    "by N (default 1), for S seconds of show time, and writes F frames per\n"
                    "second (default 2, at most 50) as DIR/frame-NNNNN.png plus\n"
                    "DIR/contact.png, a sheet of every written frame at a quarter size.\n",
                    kCaptureUsage);
        return 0;
    }
    RunOptions run;
    double seconds = -1;
    double fps = 2;
    std::string outDir;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        double value = 0;
        if (a == "--seconds" && hasValue && ParseNumber(args[i + 1], value) && value > 0 &&
            value <= 3600) {
            seconds = value;
            ++i;
        } else if (a == "--seed" && hasValue && ParseNumber(args[i + 1], value) && value >= 0 &&
                   value <= 4294967295.0 && value == std::floor(value)) {
            run.seed = static_cast<std::uint32_t>(value);
            ++i;
        } else if (a == "--fps" && hasValue && ParseNumber(args[i + 1], value) && value > 0 &&
                   value <= 50) {
            fps = value;
            ++i;
        } else if (a == "--out" && hasValue) {
            outDir = args[++i];
        } else if (!a.empty() && a[0] != '-' && run.archive.empty()) {
            run.archive = a;
        } else {
            std::fprintf(stderr, "pyrekit capture: bad or incomplete option '%s'\n", a.c_str());
            return Usage(kCaptureUsage);
        }
    }
    if (run.archive.empty() || seconds <= 0 || outDir.empty()) return Usage(kCaptureUsage);
    if (!CheckArchive(run.archive)) return 1;
    std::error_code ec;
    std::filesystem::create_directories(outDir, ec);
    if (ec) {
        std::fprintf(stderr, "pyrekit: %s: cannot make folder: %s\n", outDir.c_str(),
                     ec.message().c_str());
        return 1;
    }

    KeepDefaultSignals();
    // No display: the very same GL code, drawn into an offscreen surface.
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    GlOptions glOptions;
    glOptions.hiddenWindow = true;
    std::unique_ptr<GraphicsLayer> graphics = CreateGlGraphics(glOptions);
    const std::unique_ptr<platform::Audio> audio = platform::CreateMixerAudio();
    HeadlessShow show(*graphics, *audio, HeadlessOptions(run.archive, run.seed));
    if (!show.Start()) {
        std::fprintf(stderr, "pyrekit: %s: the show did not start: %s (%s)\n", run.archive.c_str(),
                     show.Failure().c_str(), graphics->LastError());
        return 1;
    }
    const ShowComponents& components = show.Components();

    const int width = components.Device.Width();
    const int height = components.Device.Height();
    const long totalFrames = std::lround(seconds * 1e6 / kFrameUs);
    const double framesPerShot = 1e6 / kFrameUs / fps;
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
    std::vector<std::vector<std::uint8_t>> shots;
    double nextShot = framesPerShot - 1;
    int written = 0;
    int status = 0;
    for (long frame = 0; frame < totalFrames && status == 0; ++frame) {
        show.Step(kFrameUs);
        if (static_cast<double>(frame) + 1e-9 < nextShot) continue;
        nextShot += framesPerShot;
        if (!graphics->ReadBackBuffer(pixels.data(), width, height)) {
            std::fprintf(stderr, "pyrekit: cannot read the frame back: %s\n",
                         graphics->LastError());
            status = 1;
            break;
        }
        std::vector<std::uint8_t> rgba;
        ToRgba(pixels, rgba);
        char name[32];
        std::snprintf(name, sizeof name, "frame-%05ld.png", frame + 1);
        const std::string path = (std::filesystem::path(outDir) / name).string();
        std::string error;
        if (!WritePngRgba(path, width, height, rgba, error)) {
            std::fprintf(stderr, "pyrekit: %s\n", error.c_str());
            status = 1;
            break;
        }
        ++written;
        std::fprintf(stderr, "\rcapture: %s (%ld of %ld frames run)", name, frame + 1, totalFrames);
        shots.push_back(std::move(rgba));
    }
    std::fprintf(stderr, "\n");
    show.Stop();
    if (status != 0) return status;
    std::string error;
    const std::string sheet = (std::filesystem::path(outDir) / "contact.png").string();
    if (!shots.empty() && !WriteContactSheet(sheet, width, height, shots, error)) {
        std::fprintf(stderr, "pyrekit: %s\n", error.c_str());
        return 1;
    }
    std::printf("%d frames written to %s, contact sheet %s\n", written, outDir.c_str(),
                sheet.c_str());
    return 0;
}

// ---------------------------------------------------------------------------
// soak
// ---------------------------------------------------------------------------

constexpr const char* kSoakUsage = "pyrekit soak [ARCHIVE] --hours H [--seed N]";

// Resident memory of this process in KiB, 0 when it cannot be read.
long ResidentKiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    if (!(statm >> pages >> resident)) return 0;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

int Soak(const std::vector<std::string>& args) {
    if (WantsHelp(args)) {
        std::printf("usage: %s\n\n"
                    "Runs the show's director on ARCHIVE (default: Brightmoor.bas in the\n"
                    "current folder) for H hours of show time as fast as it can: every tick's\n"
                    "updates and launches, and every frame's drawing into the recording\n"
                    "graphics layer, in fixed 20 ms frames with the launch schedule seeded by N\n"
                    "(default 1). Prints progress, then the peak live particles, the peak\n"
                    "running effects and the resident memory at the start, after the first\n"
                    "minute of show time and at the end. Exit status 1 when the memory at the\n"
                    "end is more than 5 %% above the memory after the first minute.\n",
                    kSoakUsage);
        return 0;
    }
    RunOptions run;
    run.archive = "Brightmoor.bas";
    bool archiveGiven = false;
    double hours = -1;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        double value = 0;
        if (a == "--hours" && hasValue && ParseNumber(args[i + 1], value) && value > 0 &&
            value <= 1000) {
            hours = value;
            ++i;
        } else if (a == "--seed" && hasValue && ParseNumber(args[i + 1], value) && value >= 0 &&
                   value <= 4294967295.0 && value == std::floor(value)) {
            run.seed = static_cast<std::uint32_t>(value);
            ++i;
        } else if (!a.empty() && a[0] != '-' && !archiveGiven) {
            run.archive = a;
            archiveGiven = true;
        } else {
            std::fprintf(stderr, "pyrekit soak: bad or incomplete option '%s'\n", a.c_str());
            return Usage(kSoakUsage);
        }
    }
    if (hours <= 0) return Usage(kSoakUsage);
    if (!CheckArchive(run.archive)) return 1;

    KeepDefaultSignals();
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    const long startKiB = ResidentKiB();
    RecordingGraphics graphics;
    graphics.keepDrawContents = false;
    const std::unique_ptr<platform::Audio> audio = platform::CreateMixerAudio();
    HeadlessShow show(graphics, *audio, HeadlessOptions(run.archive, run.seed));
    if (!show.Start()) {
        std::fprintf(stderr, "pyrekit: %s: the show did not start: %s\n", run.archive.c_str(),
                     show.Failure().c_str());
        return 1;
    }
    const ShowComponents& components = show.Components();

    constexpr long kFramesPerMinute = 60L * 1000000 / kFrameUs;
    const long totalFrames = std::lround(hours * 60.0 * kFramesPerMinute);
    const long progressEvery = 10 * kFramesPerMinute;
    long peakParticles = 0;
    int peakEffects = 0;
    long firstMinuteKiB = 0;
    long long drawCalls = 0;
    const auto wallStart = std::chrono::steady_clock::now();
    for (long frame = 1; frame <= totalFrames; ++frame) {
        show.Step(kFrameUs);
        drawCalls += graphics.DrawCallCount();
        // The recording layer keeps a copy of every draw; a soak only counts them.
        graphics.ClearRecords();
        if (const ParticleManager* particles = components.Particles()) {
            long live = 0;
            for (int i = 0; i < particles->Count(); ++i)
                live += particles->EffectAt(i)->Count();
            peakParticles = std::max(peakParticles, live);
            peakEffects = std::max(peakEffects, particles->Count());
        }
        if (frame == kFramesPerMinute) firstMinuteKiB = ResidentKiB();
        if (frame % progressEvery == 0 || frame == totalFrames) {
            const double wall =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
            std::fprintf(stderr, "soak: %.2f of %.2f hours of show time, %.0f s, %ld KiB\n",
                         static_cast<double>(frame) / (60.0 * kFramesPerMinute), hours, wall,
                         ResidentKiB());
        }
    }
    const long endKiB = ResidentKiB();
    show.Stop();
    if (firstMinuteKiB == 0) firstMinuteKiB = endKiB;
    const double growth =
        100.0 * static_cast<double>(endKiB - firstMinuteKiB) / static_cast<double>(firstMinuteKiB);
    std::printf("show time            %.2f h (%ld frames, %lld draw calls)\n", hours, totalFrames,
                drawCalls);
    std::printf("peak live particles  %ld\n", peakParticles);
    std::printf("peak running effects %d\n", peakEffects);
    std::printf("resident memory      start %ld KiB, after 1 min %ld KiB, end %ld KiB (%+.1f %%)\n",
                startKiB, firstMinuteKiB, endKiB, growth);
    if (growth > 5.0) {
        std::fprintf(stderr,
                     "pyrekit: %s: resident memory grew by %.1f %% after the first minute\n",
                     run.archive.c_str(), growth);
        return 1;
    }
    return 0;
}

} // namespace

const std::vector<Command>& ShowCommands() {
    static const std::vector<Command> commands = {
        {"capture", "run the show with no display and write PNG frames", &Capture},
        {"soak", "run the show for hours of show time and report peaks and memory", &Soak},
    };
    return commands;
}

} // namespace pyrekit
