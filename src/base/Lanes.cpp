// Lanes: whether the eight- and sixteen-lane copies of the passes run.
#include "base/Lanes.h"

#include <atomic>

namespace pyrelume {

namespace {

bool ProcessorHasAvx2() {
#if defined(PYRELUME_WIDE_LANES)
    // Also from a static initialiser, which may run before the library's own.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
#else
    return false;
#endif
}

// The processor's check also asks the system: AVX-512 counts only where it saves the
// 512-bit registers.
bool ProcessorHasAvx512() {
#if defined(PYRELUME_WIDE_LANES)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512bw") != 0;
#else
    return false;
#endif
}

std::atomic<bool> wideLanes{ProcessorHasAvx2()};

} // namespace

bool WideLanesAvailable() {
    return ProcessorHasAvx2();
}

bool SixteenLanesAvailable() {
    static const bool available = ProcessorHasAvx512();
    return available;
}

bool SetWideLanes(bool on) {
    const bool available = WideLanesAvailable();
    wideLanes.store(on && available, std::memory_order_relaxed);
    return !on || available;
}

bool WideLanes() {
    return wideLanes.load(std::memory_order_relaxed);
}

} // namespace pyrelume
