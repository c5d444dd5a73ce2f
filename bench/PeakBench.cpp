// The processor's side of a frame at the engine's full capacity: 100 effects of 5000
// live particles, one tick of all of them and every particle drawn through the sprite
// canvas into a graphics layer that accepts the batches and rasterises nothing. On a
// machine with a graphics card this is what is left of a frame; it must fit in 16 ms
// for 60 Hz.
#include "BenchSupport.h"

#include "particles/ParticleManager.h"
#include "particles/Random.h"
#include "render/Image.h"
#include "render/RecordingGraphics.h"
#include "render/RenderDevice.h"
#include "render/SpriteCanvas.h"
#include "show/SpriteCanvasTarget.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace pyrelume::bench {
namespace {

// BM_FramePeakCpu/threads: wall-clock time of one tick plus one drawn frame, with the
// manager's update on that many threads (the drawing is on one). Counters: particles
// (every one of them drawn as a quad, or the run refuses to report), and the ms per
// frame of the update and of the drawing apart. The clouds are kept slow, so every
// particle stays on the 1024 x 768 screen over the run.
void BM_FramePeakCpu(benchmark::State& state) {
    const int threads = static_cast<int>(state.range(0));
    RecordingGraphics graphics;
    graphics.keepDrawContents = false;
    RenderDevice device(graphics);
    device.SetSize(1024, 768);
    SpriteCanvas canvas;
    canvas.SetPublisher(&device);
    if (!device.Initialize() || !canvas.Initialized()) {
        state.SkipWithError("the recording device did not start");
        return;
    }
    Image picture(&device);
    MakeSpritePicture(picture);

    SetRandomFloatSeed(1);
    SeedRandomInt(1);
    EffectSettings settings = LongLivedBurst();
    settings.SpeedMin = 10.0f;
    settings.SpeedMax = 60.0f;
    settings.WeightMin = 0.0f;
    settings.WeightMax = 0.2f;
    ParticleManager manager;
    manager.SetUpdateThreads(threads);
    SpriteCanvasTarget target(canvas);
    manager.SetCanvas(&target);
    for (int i = 0; i < kMaxEffects; ++i) {
        const Point2 at(112.0f + 88.0f * static_cast<float>(i % 10),
                        104.0f + 62.0f * static_cast<float>(i / 10));
        ParticleSystem* effect = manager.LaunchSettings(settings, &picture, at);
        if (effect == nullptr) {
            state.SkipWithError("the manager refused an effect");
            return;
        }
        FillPool(*effect);
    }
    for (int i = 0; i < 10; ++i)
        manager.Update(kTick);
    if (manager.UpdateThreads() != threads) {
        state.SkipWithError("no second core for the helper thread");
        return;
    }

    device.OnRender = [&](RenderDevice&) { manager.Draw(0, 0); };
    const auto drawnQuads = [&] {
        std::int64_t quads = 0;
        for (const RecordingGraphics::DrawRecord& draw : graphics.draws)
            quads += draw.primitiveCount / 2;
        graphics.ClearRecords();
        return quads;
    };
    // The two halves are timed apart as well, so the report says where a frame goes.
    double updateSeconds = 0.0;
    double drawSeconds = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        manager.Update(kTick);
        const auto updated = std::chrono::steady_clock::now();
        device.Render(0, true);
        graphics.ClearRecords();
        const auto drawn = std::chrono::steady_clock::now();
        updateSeconds += std::chrono::duration<double>(updated - start).count();
        drawSeconds += std::chrono::duration<double>(drawn - updated).count();
    }
    const auto perFrameMs = [&](double seconds) {
        return state.iterations() > 0 ? 1000.0 * seconds / static_cast<double>(state.iterations())
                                      : 0.0;
    };
    state.counters["update_ms"] = perFrameMs(updateSeconds);
    state.counters["draw_ms"] = perFrameMs(drawSeconds);
    // The frame after the last one timed: every particle must still be on the screen,
    // or the figure would leave out the quads that were never built.
    manager.Update(kTick);
    device.Render(0, true);
    const std::int64_t quads = drawnQuads();
    std::int64_t particles = 0;
    for (int i = 0; i < manager.Count(); ++i)
        particles += manager.EffectAt(i)->Count();
    if (quads != particles) {
        state.SkipWithError("not every particle reached the graphics layer");
        return;
    }
    state.counters["particles"] = static_cast<double>(particles);
    state.counters["threads"] = threads;
    state.SetItemsProcessed(state.iterations() * quads);
}
BENCHMARK(BM_FramePeakCpu)->Arg(1)->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace pyrelume::bench
