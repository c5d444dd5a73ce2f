// The particle engine against the memory it walks: one tick of full pools, the same
// pools merely read and written once (the bound an in-place update cannot beat), and
// the cost of a birth.
#include "BenchSupport.h"

#include "base/Lanes.h"
#include "particles/Random.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace pyrelume::bench {
namespace {

// BM_ParticleUpdate/N: one Update(0.02) of each of N effects holding kPoolSize live
// particles that outlive the run, eight at a time where the processor can. Items are
// particle updates.
void UpdateEffects(benchmark::State& state) {
    const int effects = static_cast<int>(state.range(0));
    SetRandomFloatSeed(1);
    SeedRandomInt(1);
    const EffectSettings settings = LongLivedBurst();
    std::vector<std::unique_ptr<ParticleSystem>> pool;
    for (int i = 0; i < effects; ++i)
        pool.push_back(FullEffect(settings, Point2(100.0f + 8.0f * i, 200.0f), 0));
    for (auto _ : state) {
        for (auto& effect : pool)
            effect->Update(kTick);
        benchmark::ClobberMemory();
    }
    for (auto& effect : pool)
        if (effect->Count() != kPoolSize) state.SkipWithError("particles died during the run");
    state.SetItemsProcessed(state.iterations() * effects * kPoolSize);
    state.SetBytesProcessed(state.iterations() * effects * kPoolSize *
                            static_cast<std::int64_t>(sizeof(Particle)));
}
void BM_ParticleUpdate(benchmark::State& state) {
    SetWideLanes(true);
    state.counters["lanes"] = WideLanes() ? 8 : 4;
    UpdateEffects(state);
}
BENCHMARK(BM_ParticleUpdate)->Arg(1)->Arg(100);

// BM_ParticleUpdateFour/N: the same, four at a time on any processor: the eight-lane
// form against the four-lane one in the same run.
void BM_ParticleUpdateFour(benchmark::State& state) {
    SetWideLanes(false);
    UpdateEffects(state);
    SetWideLanes(true);
}
BENCHMARK(BM_ParticleUpdateFour)->Arg(1)->Arg(100);

// BM_PoolStream/N: the baseline for the above. The same amount of memory in the same
// shape (N pools of kPoolSize particles, each allocated on its own) is read and written
// back once per iteration, in place, as the update does; nothing is computed. Items
// are counted as particles, so the two benchmarks compare directly.
void BM_PoolStream(benchmark::State& state) {
    const int effects = static_cast<int>(state.range(0));
    constexpr std::size_t kWords = kPoolSize * sizeof(Particle) / sizeof(std::uint64_t);
    static_assert(kPoolSize * sizeof(Particle) % sizeof(std::uint64_t) == 0);
    std::vector<std::unique_ptr<std::uint64_t[]>> pools;
    for (int i = 0; i < effects; ++i) {
        pools.push_back(std::make_unique<std::uint64_t[]>(kWords));
        std::memset(pools.back().get(), 1, kWords * sizeof(std::uint64_t));
    }
    // Zero, but unknown to the compiler: each word is loaded and stored, no pass is
    // left out.
    std::uint64_t zero = 0;
    benchmark::DoNotOptimize(zero);
    for (auto _ : state) {
        for (auto& pool : pools) {
            std::uint64_t* words = pool.get();
            for (std::size_t w = 0; w < kWords; ++w)
                words[w] ^= zero;
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * effects * kPoolSize);
    state.SetBytesProcessed(state.iterations() * effects * kPoolSize *
                            static_cast<std::int64_t>(sizeof(Particle)));
}
BENCHMARK(BM_PoolStream)->Arg(1)->Arg(100);

// BM_Emit: births into an effect with room; the pool is emptied (not timed apart: it
// is one store) whenever it fills. Items are births.
void BM_Emit(benchmark::State& state) {
    SetRandomFloatSeed(1);
    SeedRandomInt(1);
    ParticleSystem effect(kPoolSize);
    effect.SetSettings(LongLivedBurst());
    effect.MoveTo(Point2(512.0f, 300.0f), false);
    effect.Start();
    for (auto _ : state) {
        if (effect.Count() == effect.Capacity()) effect.Stop(true);
        effect.Emit();
    }
    benchmark::DoNotOptimize(effect.Column(pcX).data());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Emit);

} // namespace
} // namespace pyrelume::bench
