// ContentSketch: "content sketch", a software still of the show for content authors.
//
// Runs the show's launch schedule over the effects of a content source folder with the
// real particle engine, then paints the particles of the last tick, the palace and the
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

#include "particles/ParticleSystem.h"
#include "particles/Random.h"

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

int RunContentSketch(const std::vector<std::string>& args) {
    const char* usage = "pyrekit content sketch SRC-DIR --seconds S [--seed N] -o OUT.png";
    if (WantsHelp(args)) {
        std::printf("usage: %s\n\n"
                    "Runs the show's launch schedule (seeded by N, default 1) over the effects of\n"
                    "SRC-DIR/effects for S seconds with the particle engine, and paints that\n"
                    "moment with the palace and the logo into a 1024 x 768 PNG, on the CPU. A\n"
                    "quick look for authors; the show and 'capture' are the reference.\n",
                    usage);
        return 0;
    }
    std::string source, output;
    double seconds = -1;
    unsigned long seed = 1;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const bool hasValue = i + 1 < args.size();
        char* end = nullptr;
        if (args[i] == "--seconds" && hasValue) {
            seconds = std::strtod(args[++i].c_str(), &end);
            if (*end != '\0' || !(seconds >= 0 && seconds <= 600)) seconds = -2;
        } else if (args[i] == "--seed" && hasValue) {
            seed = std::strtoul(args[++i].c_str(), &end, 10);
            if (*end != '\0') seconds = -2;
        } else if (args[i] == "-o" && hasValue) {
            output = args[++i];
        } else if (!args[i].empty() && args[i][0] != '-' && source.empty()) {
            source = args[i];
        } else {
            seconds = -2;
        }
    }
    if (source.empty() || output.empty() || seconds < 0) {
        std::fprintf(stderr, "usage: %s\n", usage);
        return 2;
    }

    std::vector<ContentRecord> records;
    std::string error;
    if (!GatherContent(source, records, error)) {
        std::fprintf(stderr, "pyrekit content sketch: %s\n", error.c_str());
        return 1;
    }
    std::vector<pyrelume::EffectSettings> templates;
    for (const ContentRecord& r : records)
        if (r.Name.ends_with(".pss")) templates.push_back(pyrelume::DecodeEffectSettings(r.Data));

    // The schedule of the show: a volley of 2..6 effects on tick 36..45 after the last,
    // at x 100..799 and y -50..349; every effect advanced by 0.02 s per tick.
    pyrelume::SeedRandomInt(std::uint32_t(seed));
    std::vector<std::unique_ptr<pyrelume::ParticleSystem>> running;
    int launchTicks = 0;
    const int ticks = int(std::lround(seconds * 50));
    for (int tick = 0; tick < ticks; ++tick) {
        for (std::size_t i = 0; i < running.size();) {
            running[i]->Update(0.02f);
            if (!running[i]->Emitting() && running[i]->Count() == 0) {
                running[i] = std::move(running.back());
                running.pop_back();
            } else {
                ++i;
            }
        }
        ++launchTicks;
        const int r = pyrelume::RandomInt(10);
        if (35 + r >= launchTicks) continue;
        const int n = pyrelume::RandomInt(5) + 2;
        for (int k = 0; k < n; ++k) {
            const float x = float(pyrelume::RandomInt(700) + 100);
            const float y = float(pyrelume::RandomInt(400) - 50);
            const int t = pyrelume::RandomInt(int(templates.size()));
            if (running.size() >= 100) continue;
            auto effect = std::make_unique<pyrelume::ParticleSystem>(5000);
            effect->SetSettings(templates[std::size_t(t)]);
            effect->MoveTo(pyrelume::Point2(x, y), false);
            effect->Start();
            running.push_back(std::move(effect));
        }
        launchTicks = 0;
    }

    FloatFrame canvas(ScreenWidth, ScreenHeight);
    const ContentPicture sheet = MakeParticleSheet();
    for (const auto& effect : running)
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
    return 0;
}

} // namespace pyrekit
