// Lanes: four (or eight) floats or 32-bit integers worked on lane by lane, for the
// passes over particles, angles and quads that take several at a time.
//
// GCC and Clang vector types: SSE2 registers on x86-64, plain code elsewhere. Each
// operation rounds as the same scalar operation does (no fused multiply-add is formed),
// so a value worked out in a lane has the bits it would have alone. Comparisons give
// IntLanes of -1 (true) and 0.
//
// Relies on: nothing (Lanes.cpp: the processor check).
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

// Eight lanes, for passes compiled a second time for processors with AVX2 (the particle
// tick): the same operations in 32-byte registers there, two 16-byte
// halves elsewhere. Only ever inlined, so the warning that passing them by value would
// change the calling convention without AVX does not apply.
//
// PYRELUME_WIDE_LANES is defined where the compiler can build such a second copy; the
// copy is used while WideLanes() is true: on a processor with AVX2, unless turned off.
// Every result is the same bit for bit either way (no fused multiply-add is formed), and
// tests and benchmarks compare the two. SetWideLanes(true) returns false, and changes
// nothing, where the processor cannot. Process-wide; not while a pass runs.
#if defined(__x86_64__) && defined(__GNUC__) && defined(__SSE2__)
#define PYRELUME_WIDE_LANES 1
#endif
bool WideLanesAvailable();
bool SetWideLanes(bool on);
bool WideLanes();
// Whether a sixteen-lane copy can run: the processor (and the system) has AVX-512's
// foundation and byte/word instructions. Such copies run only while WideLanes() too.
bool SixteenLanesAvailable();

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
using FloatLanes8 = float __attribute__((vector_size(32)));
using IntLanes8 = std::int32_t __attribute__((vector_size(32)));

// Floats from p[0..] into a vector of either width (four unless told) and back; p need
// not be aligned.
template <class Lanes = FloatLanes> inline Lanes LoadLanes(const float* p) {
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <class Lanes> inline void StoreLanes(float* p, Lanes v) {
    std::memcpy(p, &v, sizeof v);
}
#pragma GCC diagnostic pop

} // namespace pyrelume
