// Whole show frames drawn by the processor layer beside the same frames through GL, in
// one run: the real components and director, a fixed seed, the default archive, the
// 1024 x 768 stage, 30 s after start-up (about a thousand small tinted additive sprites,
// then the palace and the logo).
//
// A frame is what the frame clock runs when no tick is due: clear, particles, palace,
// logo, end of scene, present. The state is frozen between frames (no tick runs), so
// every iteration draws the same picture. The processor layer has no window here
// (present only counts), so what is timed is the drawing; the GL frames end with
// glFinish. Times are wall-clock, as both layers draw on threads of their own.
//
// Compare BM_ProcessorFrameTypical (all cores), BM_ProcessorFrameTypical/threads:1, the
// eight-lane and the generic span paths with BM_GlFrameTypical of the same run; bench/run
// prints them side by side. BM_ProcessorShowFrames runs the show on instead, frame after
// frame.
#include "particles/Random.h"
#include "platform/Audio.h"
#include "platform/Headless.h"
#include "render/CpuGraphics.h"
#include "render/GlGraphics.h"
#include "show/HeadlessShow.h"

#include <benchmark/benchmark.h>
#include <time.h>
#include <epoxy/gl.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace pyrelume::bench {
namespace {

constexpr std::int64_t kWarmUpFrameUs = 20000;
constexpr int kWarmUpFrames = 1500; // 30 s of the show

std::string Archive() {
    if (const char* path = std::getenv("PYRELUME_BENCH_ARCHIVE")) return path;
    return PYRELUME_BENCH_ARCHIVE;
}

FrontendOptions Frontend() {
    FrontendOptions options;
    options.resolution = Resolution::Stage;
    options.archive = Archive();
    options.archiveReadOnly = true;
    options.seed = 1;
    // A benchmark frame with no time passed draws the same state again on purpose.
    options.skipRepeatedFrames = false;
    return options;
}

std::unique_ptr<GraphicsLayer> MakeLayer(bool processor, int threads, CpuOptions::Path path) {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    if (processor) {
        CpuOptions options;
        options.hiddenWindow = true;
        options.threads = threads;
        options.path = path;
        return CreateCpuGraphics(options);
    }
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    GlOptions options;
    options.hiddenWindow = true;
    return CreateGlGraphics(options);
}

struct LayerShow {
    LayerShow(bool processor, int threads, CpuOptions::Path path)
        : processor(processor), graphics(MakeLayer(processor, threads, path)),
          audio(platform::CreateMixerAudio()), show(*graphics, *audio, Frontend()) {}
    ~LayerShow() { show.Stop(); }

    void Frame() {
        show.Host().Form().TimerTimer();
        if (!processor) glFinish();
    }

    bool processor;
    std::unique_ptr<GraphicsLayer> graphics;
    std::unique_ptr<platform::Audio> audio;
    HeadlessShow show;
};

// The processor layer's span functions for a bench's path argument: 1 the best; 2 the
// generic one only; 3 the eight-lane (AVX2) ones, where the best would be wider.
CpuOptions::Path PathArg(std::int64_t arg) {
    return arg == 2   ? CpuOptions::Path::Generic
           : arg == 3 ? CpuOptions::Path::EightLanes
                      : CpuOptions::Path::Best;
}

// state.range(0): 0 GL, else the processor layer's path (PathArg).
// state.range(1): the processor layer's threads (0: all cores, up to 8).
void BM_Frame(benchmark::State& state, bool processor) {
    LayerShow show(processor, static_cast<int>(state.range(1)), PathArg(state.range(0)));
    SetRandomFloatSeed(0);
    if (!show.show.Start()) {
        state.SkipWithError("the show did not start");
        return;
    }
    for (int frame = 0; frame < kWarmUpFrames; ++frame)
        show.show.Step(kWarmUpFrameUs);
    const ParticleManager* manager = show.show.Components().Particles();
    int live = 0;
    for (int i = 0; i < manager->Count(); ++i)
        live += manager->EffectAt(i)->Count();
    state.counters["particles"] = live;
    state.SetLabel(show.graphics->RendererName());
    show.Frame();
    const std::clock_t cpuBegin = std::clock();
    for (auto _ : state)
        show.Frame();
    const double cpuMs = 1000.0 * static_cast<double>(std::clock() - cpuBegin) / CLOCKS_PER_SEC;
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["cpu_ms_per_frame"] = cpuMs / static_cast<double>(state.iterations());
}

void BM_ProcessorFrameTypical(benchmark::State& state) {
    BM_Frame(state, true);
}
BENCHMARK(BM_ProcessorFrameTypical)
    ->ArgNames({"path", "threads"})
    ->Args({1, 0})
    ->Args({1, 2})
    ->Args({1, 1})
    ->Args({2, 1})
    ->Args({3, 1})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// Processor time of the calling thread so far.
double ThreadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

// The show as it runs: each iteration is one 20 ms frame of the program's own window (the
// ticks due, then the picture), from 3 s after start-up through the next 30 s of the
// same seeded show, so the sparks of every kind and number of its volleys are in the
// mean. Processor time per frame, one thread. Back to back (paced:0), each frame finds the
// one before in the caches; the program sleeps between frames, and whatever else the
// machine does meanwhile takes the frame's memory out of them. paced:1 sleeps to the end
// of each frame's 20 ms as the program does (as noisy as the machine is busy); paced:2
// empties the caches before each frame instead, by writing over 64 MiB: the worst case
// of a busy machine, the same from run to run. paced:3 waits out each frame's 20 ms
// spinning: beside paced:1, what the processor's own sleep between frames costs the next
// one (it wakes slower than emptied caches make it). Only the frames' own time is
// counted.
void BM_ProcessorShowFrames(benchmark::State& state) {
    LayerShow show(true, 1, PathArg(state.range(0)));
    const int paced = static_cast<int>(state.range(1));
    SetRandomFloatSeed(0);
    if (!show.show.Start()) {
        state.SkipWithError("the show did not start");
        return;
    }
    for (int frame = 0; frame < 150; ++frame)
        show.show.Step(kWarmUpFrameUs);
    state.SetLabel(show.graphics->RendererName());
    std::vector<std::uint64_t> other(paced == 2 ? (std::size_t{64} << 20) / 8 : 0);
    double frameCpu = 0.0;
    auto due = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (paced == 2) {
            for (std::uint64_t& word : other)
                word += 1;
            benchmark::DoNotOptimize(other.data());
            benchmark::ClobberMemory();
        }
        const double before = ThreadCpuSeconds();
        show.show.Step(kWarmUpFrameUs);
        frameCpu += ThreadCpuSeconds() - before;
        if (paced == 1 || paced == 3) {
            due += std::chrono::microseconds(kWarmUpFrameUs);
            if (paced == 1) std::this_thread::sleep_until(due);
            while (std::chrono::steady_clock::now() < due) {
            }
        }
    }
    state.counters["cpu_ms_per_frame"] =
        1000.0 * frameCpu / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ProcessorShowFrames)
    ->ArgNames({"path", "paced"})
    ->Args({1, 0})
    ->Args({3, 0})
    ->Args({1, 1})
    ->Args({1, 2})
    ->Args({1, 3})
    ->Iterations(1500)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_GlFrameTypical(benchmark::State& state) {
    BM_Frame(state, false);
}
BENCHMARK(BM_GlFrameTypical)
    ->ArgNames({"path", "threads"})
    ->Args({0, 0})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
} // namespace pyrelume::bench
