// Whole show frames through real OpenGL with no display (SDL's offscreen driver, Mesa's
// software rasteriser where there is no GPU): the real components and director, a
// fixed seed, the default archive.
//
// A frame is what the frame clock runs when no tick is due: clear, particles, palace,
// logo, end of scene with the last flush, present. The state is frozen between frames
// (no tick runs), so every iteration draws the same picture. Each frame ends with
// glFinish: a frame counts when its pixels are done, not when its commands are queued.
// Times are wall-clock: the rasteriser works on threads of its own.
#include "BenchSupport.h"

#include "platform/Audio.h"
#include "particles/Random.h"
#include "platform/Headless.h"
#include "render/GlGraphics.h"
#include "render/Image.h"
#include "show/HeadlessShow.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <chrono>
#include <ctime>
#include <cstdlib>
#include <memory>
#include <string>

namespace pyrelume::bench {
namespace {

constexpr std::int64_t kFrameUs = 20000; // a frame of the warm-up lasts one tick
constexpr std::uint32_t kSeed = 1;

std::string ArchivePath() {
    if (const char* path = std::getenv("PYRELUME_BENCH_ARCHIVE")) return path;
    return PYRELUME_BENCH_ARCHIVE;
}

// The show as the program runs it (the show host), but in a hidden window on the
// offscreen driver, with a clock that moves only when told.
struct BenchShow {
    static void UseOffscreenDrivers() {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
    }
    static GlOptions Options() {
        GlOptions options;
        options.hiddenWindow = true;
        return options;
    }
    static FrontendOptions Frontend(Resolution resolution) {
        FrontendOptions options;
        options.resolution = resolution;
        options.archive = ArchivePath();
        options.archiveReadOnly = true;
        options.seed = kSeed;
        // A benchmark frame with no time passed draws the same state again on purpose.
        options.skipRepeatedFrames = false;
        return options;
    }

    explicit BenchShow(Resolution resolution = Resolution::Stage)
        : graphics((UseOffscreenDrivers(), CreateGlGraphics(Options()))),
          audio(platform::CreateMixerAudio()), show(*graphics, *audio, Frontend(resolution)) {}

    // Start-up as the program does it; false when the show did not start. The float
    // generator starts where it does in a fresh program, whatever ran before here.
    bool Start() {
        SetRandomFloatSeed(0);
        return show.Start();
    }
    // One frame of the clock after `us` microseconds: the ticks that came due run.
    void Step(std::int64_t us) { show.Step(us); }
    // One frame with no time passed: no tick is due, the state stays as it is.
    void Frame() {
        show.Host().Form().TimerTimer();
        glFinish();
    }
    const ShowComponents& Components() const { return show.Components(); }
    // The show's window takes a new size, as a host's window that was resized.
    void Resize(int width, int height) {
        show.Window().SetClientSize(width, height);
        show.Host().HandleEvent({platform::WindowEvent::Kind::Resized, width, height, 0});
    }
    ~BenchShow() { show.Stop(); }

    std::unique_ptr<GraphicsLayer> graphics;
    std::unique_ptr<platform::Audio> audio;
    HeadlessShow show;
};

// Counters of the frozen state: running effects, live particles, and the pixels their
// sprites cover (unclipped, overlaps counted as often as they are drawn), which is
// what a software rasteriser pays for.
void CountLive(benchmark::State& state, const BenchShow& show) {
    const ParticleManager* manager = show.Components().Particles();
    const Image* picture = manager->GetImage();
    const double w = picture ? picture->VisibleWidth() : 0;
    const double h = picture ? picture->VisibleHeight() : 0;
    int live = 0;
    double fill = 0;
    for (int i = 0; i < manager->Count(); ++i) {
        const ParticleSystem* effect = manager->EffectAt(i);
        live += effect->Count();
        for (const Particle& p : effect->Particles())
            fill += w * h * static_cast<double>(p.Size) * static_cast<double>(p.Size);
    }
    state.counters["effects"] = manager->Count();
    state.counters["particles"] = live;
    state.counters["sprite_px"] = fill;
}

// Runs the frames. Besides the wall-clock rate it counts the processor time of the
// whole process (the rasteriser's threads included) per frame: on a machine that others
// share, that figure moves much less than the wall clock, and the frame rate of the
// machine to itself is about cores / cpu_ms_per_frame.
void RunFrames(benchmark::State& state, BenchShow& show) {
    show.Frame(); // the first draw uploads what is still pending
    const std::clock_t cpuBegin = std::clock();
    for (auto _ : state)
        show.Frame();
    const double cpuMs = 1000.0 * static_cast<double>(std::clock() - cpuBegin) / CLOCKS_PER_SEC;
    state.SetItemsProcessed(state.iterations());
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["cpu_ms_per_frame"] = cpuMs / static_cast<double>(state.iterations());
}

// BM_FrameTypical: the show 30 s after start-up with a fixed seed on the default
// content (1500 frames of 20 ms, one tick each), then frames of that state.
void BM_FrameTypical(benchmark::State& state) {
    BenchShow show;
    if (!show.Start()) {
        state.SkipWithError("the show did not start");
        return;
    }
    for (int frame = 0; frame < 1500; ++frame)
        show.Step(kFrameUs);
    CountLive(state, show);
    RunFrames(state, show);
}
BENCHMARK(BM_FrameTypical)->UseRealTime()->Unit(benchmark::kMillisecond);

// BM_FrameTypicalNative1080: the same show drawn at the resolution of a 1920 x 1080
// window: the 1024 x 768 stage letterboxed there is 1440 x 1080 pixels, about twice
// the pixels of the stage. Compare with BM_FrameTypical of the same run: what drawing
// natively costs a software rasteriser (and why it is not its default).
void BM_FrameTypicalNative1080(benchmark::State& state) {
    BenchShow show(Resolution::Native);
    if (!show.Start()) {
        state.SkipWithError("the show did not start");
        return;
    }
    show.Resize(1920, 1080);
    for (int frame = 0; frame < 1500; ++frame)
        show.Step(kFrameUs);
    CountLive(state, show);
    state.counters["back_px"] =
        static_cast<double>(show.Components().Device.Width()) * show.Components().Device.Height();
    RunFrames(state, show);
}
BENCHMARK(BM_FrameTypicalNative1080)->UseRealTime()->Unit(benchmark::kMillisecond);

// The same frames with every picture drawn whole, as before pictures were cut into
// drawn parts: a write lock of a texture makes its picture forget them (the texels
// stay as they are). Compare with the frame of the same name in the same run.
void DrawPicturesWhole(BenchShow& show) {
    auto& images = const_cast<ShowComponents&>(show.Components()).Images;
    for (int i = 0; i < images.Count(); ++i) {
        Image* picture = images.ImageAt(i);
        TextureLock lock;
        if (picture != nullptr && picture->LockTexture(0, 0, lock)) picture->UnlockTexture(0);
    }
}

void BM_FrameTypicalWhole(benchmark::State& state) {
    BenchShow show;
    if (!show.Start()) {
        state.SkipWithError("the show did not start");
        return;
    }
    DrawPicturesWhole(show);
    for (int frame = 0; frame < 1500; ++frame)
        show.Step(kFrameUs);
    CountLive(state, show);
    RunFrames(state, show);
}
BENCHMARK(BM_FrameTypicalWhole)->UseRealTime()->Unit(benchmark::kMillisecond);

// BM_FrameStill: the same show right after start-up, before the first volley: clear,
// palace, logo and present only, the part of every frame that no particle adds to.
void BM_FrameStill(benchmark::State& state) {
    BenchShow show;
    if (!show.Start()) {
        state.SkipWithError("the show did not start");
        return;
    }
    show.Step(kFrameUs);
    CountLive(state, show);
    RunFrames(state, show);
}
BENCHMARK(BM_FrameStill)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_FrameStillWhole(benchmark::State& state) {
    BenchShow show;
    if (!show.Start()) {
        state.SkipWithError("the show did not start");
        return;
    }
    DrawPicturesWhole(show);
    show.Step(kFrameUs);
    CountLive(state, show);
    RunFrames(state, show);
}
BENCHMARK(BM_FrameStillWhole)->UseRealTime()->Unit(benchmark::kMillisecond);

// BM_FramePeak: the design's upper bound on screen: 100 effects of 5000 live particles
// each, launched through the show's own manager at the director's launch points and
// opened for half a second.
void BM_FramePeak(benchmark::State& state) {
    BenchShow show;
    if (!show.Start()) {
        state.SkipWithError("the show did not start");
        return;
    }
    // The manager is the director's; the benchmark fills it past what the schedule
    // would, so it needs it writable.
    auto* manager = const_cast<ParticleManager*>(show.Components().Particles());
    const int templates = manager->TemplateCount();
    if (templates == 0) {
        state.SkipWithError("the archive holds no effect");
        return;
    }
    SeedRandomInt(kSeed);
    for (int i = 0; i < kMaxEffects; ++i) {
        // A template's look with a life long enough that nothing dies or fades.
        EffectSettings settings = *manager->TemplateAt(i % templates);
        settings.LifeMin = 400000.0f;
        settings.LifeMax = 500000.0f;
        const Point2 at(static_cast<float>(RandomInt(700) + 100),
                        static_cast<float>(RandomInt(400) - 50));
        ParticleSystem* effect = manager->LaunchSettings(settings, manager->GetImage(), at);
        if (effect == nullptr) break;
        FillPool(*effect);
    }
    for (int tick = 0; tick < 25; ++tick)
        manager->Update(kTick);
    CountLive(state, show);
    RunFrames(state, show);
}
BENCHMARK(BM_FramePeak)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

// BM_StartToFirstFrame: from nothing (no SDL, no GL context) to the first presented
// and finished frame of the show: device, pictures, templates, sounds, one frame.
// Tearing down is not timed.
void BM_StartToFirstFrame(benchmark::State& state) {
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        auto show = std::make_unique<BenchShow>();
        if (!show->Start()) {
            state.SkipWithError("the show did not start");
            return;
        }
        show->Step(kFrameUs);
        glFinish();
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - begin).count());
        show.reset();
    }
}
BENCHMARK(BM_StartToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
} // namespace pyrelume::bench
