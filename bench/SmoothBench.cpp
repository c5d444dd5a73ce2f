// Smooth motion: how evenly sparks of constant speed move from one frame to the next when
// each frame is drawn at its own moment between two ticks, beside frames of whole ticks,
// and what drawing between ticks costs.
//
// BM_SmoothMotion/F: the show host (the real director, clock and particle drawing, into
// the recording graphics layer) runs a burst of sparks that fly at constant speeds with
// nothing pulling them, captured at F frames a second of show time for 2 seconds. Per
// spark, the distance it moved from each frame to the next; their coefficient of
// variation (standard deviation over mean), in percent, averaged over the sparks:
// cv_smooth with smooth motion beside cv_whole with whole-tick frames (cv_smooth_max: the
// worst spark). 0 is a perfectly even motion; whole ticks at 30 a second alternate steps
// of one tick and two. The time is that of both captures and means little.
//
// BM_DrawBetweenTicks/0 and /1: the scene of BM_CanvasSprites (a full pool of a burst
// with every kind of motion, through the sprite canvas into the recording layer), drawn
// as the last tick left it (/0) and part of the way to the next tick (/1). Their ratio
// is what smooth motion adds to the processor time of the draw.
#include "BenchSupport.h"

#include "archive/Archive.h"
#include "archive/ImageRecord.h"
#include "particles/Random.h"
#include "platform/Audio.h"
#include "render/Image.h"
#include "render/RecordingGraphics.h"
#include "render/RenderDevice.h"
#include "render/SpriteCanvas.h"
#include "show/HeadlessShow.h"
#include "show/SpriteCanvasTarget.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace pyrelume::bench {
namespace {

constexpr int kSparks = 200;
constexpr double kCaptureSeconds = 2.0; // the fastest spark stays on the screen

std::string ArchivePath() {
    if (const char* path = std::getenv("PYRELUME_BENCH_ARCHIVE")) return path;
    return PYRELUME_BENCH_ARCHIVE;
}

// The first picture record: the sprite of every spark.
std::string FirstPicture(const std::string& path) {
    Archive archive;
    archive.SetFileName(path);
    archive.SetOpenMode(opReadOnly);
    if (!archive.OpenArchive()) return {};
    for (std::int32_t i = 0; i < archive.RecordCount(); ++i)
        if (archive.RecordTypeAt(i) == ImageRecordType) return archive.RecordNameAt(i);
    return {};
}

// kSparks sparks born together in one tick, flying out at constant speeds of 50 to 150
// pixels a second: no gravity, no pull, no death within the capture.
EffectSettings SteadySparks() {
    EffectSettings s;
    s.Effect = 1284;
    s.EmitRate = kSparks * 50;
    s.EmitDuration = 0.03f;
    s.LifeMin = s.LifeMax = 100.0f;
    s.MiddleTime = 0.5f;
    s.Spread = 6.2831853f;
    s.SpeedMin = 50.0f;
    s.SpeedMax = 150.0f;
    s.SizeStart = s.SizeMiddle = s.SizeEnd = 0.5f;
    s.ColorStart = s.ColorMiddle = s.ColorEnd = 0xFFFFFFFFu;
    return s;
}

// The centres of the quads of one frame, in drawing order.
void QuadCentres(const RecordingGraphics& graphics, std::vector<Point2>& centres) {
    centres.clear();
    for (const RecordingGraphics::DrawRecord& draw : graphics.draws)
        for (std::size_t v = 0; v + 4 <= draw.vertices.size(); v += 4) {
            Point2 c;
            for (std::size_t k = v; k < v + 4; ++k) {
                c.x += draw.vertices[k].x / 4.0f;
                c.y += draw.vertices[k].y / 4.0f;
            }
            centres.push_back(c);
        }
}

struct Evenness {
    double meanCv = 0.0; // percent
    double worstCv = 0.0;
    bool ok = false;
};

// The sparks captured at fps frames a second, smooth or in whole ticks.
Evenness Capture(int fps, bool smooth) {
    RecordingGraphics graphics;
    std::unique_ptr<platform::Audio> audio = platform::CreateSilentAudio();
    FrontendOptions options;
    options.archive = ArchivePath();
    options.archiveReadOnly = true;
    options.seed = 1;
    options.smooth = smooth;
    options.skipRepeatedFrames = false; // every frame of the capture, repeats too
    options.solo = SoloEffect{SteadySparks(), FirstPicture(options.archive), Point2(512.0f, 384.0f),
                              false, false};
    SetRandomFloatSeed(1);
    HeadlessShow show(graphics, *audio, options);
    Evenness result;
    if (!show.Start()) return result;
    show.Step(0);
    std::vector<std::vector<double>> steps(kSparks);
    std::vector<Point2> last;
    std::vector<Point2> now;
    std::int64_t atUs = 0;
    const int frames = static_cast<int>(kCaptureSeconds * fps);
    for (int frame = 1; frame <= frames; ++frame) {
        // Frame times exact to the microsecond from the start, not rounded frame by frame.
        const auto nextUs = static_cast<std::int64_t>(std::llround(frame * 1e6 / fps));
        graphics.ClearRecords();
        show.Step(nextUs - atUs);
        atUs = nextUs;
        QuadCentres(graphics, now);
        if (now.size() != static_cast<std::size_t>(kSparks)) continue;
        if (last.size() == now.size())
            for (int i = 0; i < kSparks; ++i) {
                const auto k = static_cast<std::size_t>(i);
                steps[k].push_back(std::hypot(now[k].x - last[k].x, now[k].y - last[k].y));
            }
        last = now;
    }
    show.Stop();
    for (const std::vector<double>& s : steps) {
        if (s.size() < 2) return result;
        double mean = 0.0;
        for (double d : s)
            mean += d / static_cast<double>(s.size());
        double variance = 0.0;
        for (double d : s)
            variance += (d - mean) * (d - mean) / static_cast<double>(s.size());
        const double cv = 100.0 * std::sqrt(variance) / mean;
        result.meanCv += cv / kSparks;
        result.worstCv = std::max(result.worstCv, cv);
    }
    result.ok = true;
    return result;
}

void BM_SmoothMotion(benchmark::State& state) {
    const int fps = static_cast<int>(state.range(0));
    Evenness smooth;
    Evenness whole;
    for (auto _ : state) {
        smooth = Capture(fps, true);
        whole = Capture(fps, false);
    }
    if (!smooth.ok || !whole.ok) {
        state.SkipWithError("the show did not start, or the sparks were not all drawn");
        return;
    }
    state.counters["cv_smooth"] = smooth.meanCv;
    state.counters["cv_smooth_max"] = smooth.worstCv;
    state.counters["cv_whole"] = whole.meanCv;
    char label[96];
    std::snprintf(label, sizeof label,
                  "step varies %.4f %% smooth (worst spark %.4f %%), %.1f %% whole ticks",
                  smooth.meanCv, smooth.worstCv, whole.meanCv);
    state.SetLabel(label);
}
BENCHMARK(BM_SmoothMotion)
    ->Arg(30)
    ->Arg(60)
    ->Arg(144)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The scene of BM_CanvasSprites: a recording device with the default particle picture's
// shape and one full effect of a burst opened over the screen.
struct DrawScene {
    RecordingGraphics graphics;
    RenderDevice device{graphics};
    SpriteCanvas canvas;
    Image picture{&device};
    std::unique_ptr<ParticleSystem> effect;

    bool Start() {
        graphics.keepDrawContents = false;
        device.SetSize(1024, 768);
        canvas.SetPublisher(&device);
        if (!device.Initialize() || !canvas.Initialized()) return false;
        MakeSpritePicture(picture);
        SetRandomFloatSeed(1);
        SeedRandomInt(1);
        effect = FullEffect(LongLivedBurst(), Point2(512.0f, 384.0f), 60);
        effect->SetImage(&picture);
        return true;
    }
};

void BM_DrawBetweenTicks(benchmark::State& state) {
    DrawScene scene;
    if (!scene.Start()) {
        state.SkipWithError("the recording device did not start");
        return;
    }
    const float fraction = state.range(0) != 0 ? 0.37f : 0.0f;
    SpriteCanvasTarget target(scene.canvas);
    scene.device.OnRender = [&](RenderDevice&) {
        scene.effect->Draw(target, 0, 0, kTick, fraction);
    };
    for (auto _ : state) {
        scene.graphics.ClearRecords();
        scene.device.Render(0, true);
    }
    state.SetItemsProcessed(state.iterations() * scene.effect->Count());
}
BENCHMARK(BM_DrawBetweenTicks)->Arg(0)->Arg(1);

} // namespace
} // namespace pyrelume::bench
