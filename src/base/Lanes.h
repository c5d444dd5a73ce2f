// Lanes: four (or eight) floats or 32-bit integers worked on lane by lane, for the
// passes over particles, angles and quads that take several at a time.
//
// GCC and Clang vector types: SSE2 registers on x86-64, plain code elsewhere. Each
// operation rounds as the same scalar operation does (no fused multiply-add is formed),
// so a value worked out in a lane has the bits it would have alone. Comparisons give
// IntLanes of -1 (true) and 0.
//
// Relies on: nothing. Header only.
#pragma once

#include <cstdint>
#include <cstring>

namespace pyrelume {

using FloatLanes = float __attribute__((vector_size(16)));
using IntLanes = std::int32_t __attribute__((vector_size(16)));

// `v` in every lane.
inline FloatLanes AllLanes(float v) {
    return FloatLanes{v, v, v, v};
}

// Four floats from p[0..3] and back; p need not be aligned.
inline FloatLanes LoadLanes(const float* p) {
    FloatLanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void StoreLanes(float* p, FloatLanes v) {
    std::memcpy(p, &v, sizeof v);
}

// Eight lanes, for passes compiled a second time for processors with AVX2 (see
// ParticleSystem's tick): the same operations in 32-byte registers there, two 16-byte
// halves elsewhere. Only ever inlined, so the warning that passing them by value would
// change the calling convention without AVX does not apply.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
using FloatLanes8 = float __attribute__((vector_size(32)));
using IntLanes8 = std::int32_t __attribute__((vector_size(32)));

// A vector of either width from p[0..] and back; p need not be aligned.
template <class Lanes> inline Lanes LoadLanesOf(const float* p) {
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <class Lanes> inline void StoreLanesOf(float* p, Lanes v) {
    std::memcpy(p, &v, sizeof v);
}
#pragma GCC diagnostic pop

} // namespace pyrelume
