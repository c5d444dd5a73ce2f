#include "particles/Random.h"

namespace pyrelume {

namespace {

std::uint32_t g_floatSeed = 0;
std::mt19937 g_intGenerator{0};

} // namespace

float RandomFloat(float a, float b) {
    g_floatSeed = g_floatSeed * 214013u + 2531011u;
    float lo = a;
    float hi = b;
    if (a > b) {
        lo = b;
        hi = a;
    }
    // Divisor 65535, not 65536: both ends of the range are reachable.
    const float t = static_cast<float>(g_floatSeed >> 16) / 65535.0f;
    return lo + (hi - lo) * t;
}

std::uint32_t RandomFloatSeed() {
    return g_floatSeed;
}
void SetRandomFloatSeed(std::uint32_t seed) {
    g_floatSeed = seed;
}

int RandomInt(int n) {
    if (n <= 1) return 0;
    // Unbiased rejection on a 32-bit draw; std::uniform_int_distribution differs
    // between standard libraries, and tools want the same schedule everywhere.
    const std::uint32_t range = static_cast<std::uint32_t>(n);
    const std::uint32_t limit = UINT32_MAX - (UINT32_MAX % range);
    std::uint32_t v;
    do {
        v = static_cast<std::uint32_t>(g_intGenerator());
    } while (v >= limit);
    return static_cast<int>(v % range);
}

void SeedRandomInt(std::uint32_t seed) {
    g_intGenerator.seed(seed);
}

} // namespace pyrelume
