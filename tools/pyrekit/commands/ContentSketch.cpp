// ContentSketch: "content sketch", a software still of the show for content authors.
//
// Runs the show itself (the headless show, drawing into the recording layer) over the
// records built from a content source folder, so the launch schedule is the show's own,
// then paints the particles of the last tick, the palace and the
// logo into a 1024 x 768 picture on the CPU. It needs no display and no OpenGL, so an
// author can judge colours, sizes and density anywhere; the blending is the canvas's
// for the effects the default content uses (additive, additive 2x, alpha blend), and
// any other effect value is painted as additive. The show itself (and "capture") is
// the reference for everything else.
#include "Command.h"
#include "ContentBuild.h"
#include "ContentPictures.h"
#include "FxCompile.h"
#include "PngFile.h"
#include "SpritePainter.h"

#include "archive/ArchiveWriter.h"
#include "particles/ParticleManager.h"
#include "particles/ParticleSystem.h"
#include "platform/Audio.h"
#include "render/RecordingGraphics.h"
#include "show/HeadlessShow.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>

namespace pyrekit {

namespace {

namespace fs = std::filesystem;

constexpr int ScreenWidth = 1024;
constexpr int ScreenHeight = 768;

} // namespace

std::string ContentSketchHelp() {
    return "usage: pyrekit content sketch SRC-DIR --seconds S [--seed N] -o OUT.png\n\n"
           "Runs the show's launch schedule (seeded by N, default 1) over the effects of\n"
           "SRC-DIR/effects for S seconds (0 to 600) with the particle engine, and paints\n"
           "that moment with the palace and the logo into a 1024 x 768 PNG, on the CPU. A\n"
           "quick look for authors; the show and 'capture' are the reference.\n";
}

int RunContentSketch(const std::vector<std::string>& args) {
    std::vector<std::string> sources;
    std::string output;
    double seconds = -1;
    long long seed = 1;
    CommandLine line("content sketch", args);
    while (line.Next())
        line.Number("--seconds", 0, 600, seconds) || line.Int("--seed", 0, 4294967295LL, seed) ||
            line.Text({"-o", "--out"}, output) || line.Positional(sources);
    if (!line.Ok()) return line.Status();
    if (sources.size() != 1) return line.Problem("expected one SRC-DIR");
    if (output.empty()) return line.Problem("no output given (-o OUT.png)");
    if (seconds < 0) return line.Problem("--seconds S is required");
    const std::string& source = sources[0];

    std::vector<ContentRecord> records;
    std::string error;
    if (!GatherContent(source, records, error)) {
        std::fprintf(stderr, "pyrekit content sketch: %s\n", error.c_str());
        return 1;
    }
    // The show itself runs the schedule: the records go into a scratch archive that the
    // headless show loads, seeded like a capture, with nothing drawn or heard.
    pyrelume::ArchiveWriter writer;
    for (const ContentRecord& r : records) {
        pyrelume::RecordOptions options;
        options.RecordType = r.RecordType;
        if (!writer.Add(r.Name, r.Data, options, error))
            return Fail("content sketch", r.Name, error);
    }
    std::string archive = (fs::temp_directory_path() / "pyrekit-sketch-XXXXXX").string();
    const int fd = mkstemp(archive.data());
    if (fd < 0) return Fail("content sketch", archive, std::strerror(errno));
    ::close(fd);
    const struct Remove {
        std::string path;
        ~Remove() { std::remove(path.c_str()); }
    } removeArchive{archive};
    if (!writer.Write(archive, error)) return Fail("content sketch", archive, error);

    pyrelume::FrontendOptions options;
    options.archive = archive;
    options.archiveReadOnly = true;
    options.seed = std::uint32_t(seed);
    pyrelume::RecordingGraphics graphics;
    graphics.keepDrawContents = false;
    const std::unique_ptr<pyrelume::platform::Audio> audio =
        pyrelume::platform::CreateSilentAudio();
    pyrelume::HeadlessShow show(graphics, *audio, options);
    if (!show.Start())
        return Fail("content sketch", source, "the show did not start: " + show.Failure());
    constexpr std::int64_t FrameUs = 20000;
    const long frames = std::lround(seconds * 1e6 / FrameUs);
    for (long frame = 0; frame < frames; ++frame) {
        show.Step(FrameUs);
        graphics.ClearRecords();
    }
    const pyrelume::ParticleManager* particles = show.Components().Particles();
    std::vector<const pyrelume::ParticleSystem*> running;
    for (int i = 0; particles != nullptr && i < particles->Count(); ++i)
        running.push_back(particles->EffectAt(i));

    FloatFrame canvas(ScreenWidth, ScreenHeight);
    const ContentPicture sheet = MakeParticleSheet();
    for (const pyrelume::ParticleSystem* effect : running)
        PaintEffect(canvas, sheet, *effect);
    const ContentPicture palace = MakePalace();
    PaintPicture(canvas, palace, ScreenWidth - palace.Width, 0);
    PaintPicture(canvas, MakeLogo(), 0, 736);

    const std::vector<std::uint8_t> rgba = canvas.Clamped();
    if (!WritePngRgba(output, ScreenWidth, ScreenHeight, rgba, error)) {
        std::fprintf(stderr, "pyrekit content sketch: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s: %zu effects running after %.2f s\n", output.c_str(), running.size(), seconds);
    show.Stop();
    return 0;
}

} // namespace pyrekit
