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

struct FloatCanvas {
    std::vector<float> rgb = std::vector<float>(std::size_t(ScreenWidth) * ScreenHeight * 3, 0.0f);
    float* at(int x, int y) { return &rgb[(std::size_t(y) * ScreenWidth + std::size_t(x)) * 3]; }
};

// Bilinear alpha of a pattern of the particle sheet at texel coordinates (u, v).
float SheetAlpha(const ContentPicture& sheet, int pattern, float u, float v) {
    const int size = ParticlePatternSize, perRow = sheet.Width / size;
    const int left = (pattern % perRow) * size, top = (pattern / perRow) * size;
    u -= 0.5f;
    v -= 0.5f;
    const int x0 = int(std::floor(u)), y0 = int(std::floor(v));
    const float fx = u - float(x0), fy = v - float(y0);
    auto texel = [&](int x, int y) {
        x = std::clamp(x, 0, size - 1);
        y = std::clamp(y, 0, size - 1);
        return sheet
                   .Rgba[(std::size_t(top + y) * std::size_t(sheet.Width) + std::size_t(left + x)) *
                             4 +
                         3] /
               255.0f;
    };
    return (texel(x0, y0) * (1 - fx) + texel(x0 + 1, y0) * fx) * (1 - fy) +
           (texel(x0, y0 + 1) * (1 - fx) + texel(x0 + 1, y0 + 1) * fx) * fy;
}

void PaintParticle(FloatCanvas& canvas, const ContentPicture& sheet, const pyrelume::Particle& p,
                   std::uint32_t effect) {
    const int patternCount = sheet.Header.PatternCount;
    const int pattern = std::clamp(int(p.Pattern), 0, patternCount - 1);
    const float half = ParticlePatternSize * p.Size / 2;
    if (half <= 0.01f) return;
    const float reach = half * 1.4143f;
    const int x0 = std::max(0, int(p.Position.x - reach)),
              x1 = std::min(ScreenWidth - 1, int(p.Position.x + reach));
    const int y0 = std::max(0, int(p.Position.y - reach)),
              y1 = std::min(ScreenHeight - 1, int(p.Position.y + reach));
    const float c = std::cos(p.Rotation), s = std::sin(p.Rotation);
    const float r = p.Color.r / 255, g = p.Color.g / 255, b = p.Color.b / 255, a = p.Color.a / 255;
    const bool twice = effect == 0x7FFFFFF0u;
    const bool blend = effect == 0x000504u;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            // Undo the turn (positive angles turn clockwise on screen) and the scale.
            const float dx = x + 0.5f - p.Position.x, dy = y + 0.5f - p.Position.y;
            const float lx = (dx * c + dy * s) / p.Size, ly = (-dx * s + dy * c) / p.Size;
            const float u = lx + ParticlePatternSize / 2.0f, v = ly + ParticlePatternSize / 2.0f;
            if (u < 0 || v < 0 || u >= ParticlePatternSize || v >= ParticlePatternSize) continue;
            const float alpha = SheetAlpha(sheet, pattern, u, v) * a;
            if (alpha <= 0) continue;
            float* d = canvas.at(x, y);
            const float k = twice ? 2.0f : 1.0f;
            const float src[3] = {std::min(1.0f, r * k), std::min(1.0f, g * k),
                                  std::min(1.0f, b * k)};
            for (int i = 0; i < 3; ++i)
                d[i] = std::min(1.0f, blend ? src[i] * alpha + d[i] * (1 - alpha)
                                            : d[i] + src[i] * alpha);
        }
}

void PaintPicture(FloatCanvas& canvas, const ContentPicture& picture, int left, int top) {
    for (int y = 0; y < picture.Height; ++y)
        for (int x = 0; x < picture.Width; ++x) {
            const int sx = left + x, sy = top + y;
            if (sx < 0 || sy < 0 || sx >= ScreenWidth || sy >= ScreenHeight) continue;
            const std::uint8_t* px =
                &picture.Rgba[(std::size_t(y) * std::size_t(picture.Width) + std::size_t(x)) * 4];
            const float a = px[3] / 255.0f;
            float* d = canvas.at(sx, sy);
            for (int i = 0; i < 3; ++i)
                d[i] = px[i] / 255.0f * a + d[i] * (1 - a);
        }
}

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

    FloatCanvas canvas;
    const ContentPicture sheet = MakeParticleSheet();
    for (const pyrelume::ParticleSystem* effect : running) {
        const auto particles = effect->Particles();
        const std::uint32_t code = effect->Settings().Effect;
        if (effect->Settings().ReverseDrawOrder != 0) {
            for (std::size_t i = particles.size(); i-- > 0;)
                PaintParticle(canvas, sheet, particles[i], code);
        } else {
            for (const pyrelume::Particle& p : particles)
                PaintParticle(canvas, sheet, p, code);
        }
    }
    const ContentPicture palace = MakePalace();
    PaintPicture(canvas, palace, ScreenWidth - palace.Width, 0);
    PaintPicture(canvas, MakeLogo(), 0, 736);

    std::vector<std::uint8_t> rgba(std::size_t(ScreenWidth) * ScreenHeight * 4);
    for (std::size_t i = 0; i < std::size_t(ScreenWidth) * ScreenHeight; ++i) {
        for (int c = 0; c < 3; ++c)
            rgba[i * 4 + std::size_t(c)] =
                std::uint8_t(std::lround(canvas.rgb[i * 3 + std::size_t(c)] * 255));
        rgba[i * 4 + 3] = 255;
    }
    if (!WritePngRgba(output, ScreenWidth, ScreenHeight, rgba, error)) {
        std::fprintf(stderr, "pyrekit content sketch: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s: %zu effects running after %.2f s\n", output.c_str(), running.size(), seconds);
    show.Stop();
    return 0;
}

} // namespace pyrekit
