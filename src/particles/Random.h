// Random: the particle engine's float generator and the program-wide integer generator.
//
// RandomFloat is a linear congruential generator with one seed for the whole program,
// 0 at start and never reseeded, so every run of an effect draws the same sequence.
// RandomInt serves emitter choices and the show's launch schedule; the show seeds it
// from the clock at start-up, tools and tests with a fixed value.
#pragma once

#include <cstdint>
#include <random>

namespace pyrelume {

// A float in the closed range between a and b (either order); one seed step per call.
float RandomFloat(float a, float b);

// The current seed. Tests and tools read it; only RandomFloat advances it. The setter
// exists for tests that need a particular seed and for tools that restart a run from
// program start; the show never calls it.
std::uint32_t RandomFloatSeed();
void SetRandomFloatSeed(std::uint32_t seed);

// An integer in 0..n-1; 0 for n <= 1.
int RandomInt(int n);
void SeedRandomInt(std::uint32_t seed);

} // namespace pyrelume
