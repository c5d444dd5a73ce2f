// Micro-benchmarks of the particle engine's value helpers.
#include "base/Colors.h"
#include "particles/Random.h"
#include "base/Vectors.h"

#include <benchmark/benchmark.h>

namespace {

// Both loops make one helper call per iteration, so items per second reads as calls per second;
// DoNotOptimize keeps the unused results from being discarded.
void BM_RandomFloat(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(pyrelume::RandomFloat(-1.0f, 1.0f));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RandomFloat);

void BM_RotatedQuad(benchmark::State& state) {
    float angle = 0.0f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            pyrelume::RotatedQuad({100, 100}, {32, 32}, {16, 16}, angle, 1.5f));
        // The angle changes each pass, so the quad cannot be worked out once and reused for the
        // whole loop.
        angle += 0.01f;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RotatedQuad);

} // namespace
