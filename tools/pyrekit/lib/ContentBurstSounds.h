// ContentBurstSounds: the short sounds the show can play as a volley is launched.
//
// Three kinds, so a volley does not sound like one sample repeated: a pop (a sharp
// crack with a short body), a thump (a low, falling boom) and a crackle (a spray of
// tiny clicks that thins out). Each is mono, starts at once (the show plays it in the
// tick of the launch) and is over before the next volley can come (volleys are at
// least 36 ticks of 20 ms apart), so a few of them never pile up.
//
// Output: 16-bit signed PCM samples, mono, AmbientSampleRate. Deterministic.
#pragma once

#include <cstdint>
#include <vector>

namespace pyrekit {

// Record names share the prefix the show looks for.
inline constexpr const char* BurstSoundPrefix = "burst-";

struct BurstSound {
    const char* RecordName; // "burst-pop.wav", ...
    std::vector<std::int16_t> Samples;
};

// Longest a burst sound may be: shorter than the shortest gap between two volleys.
inline constexpr double BurstSoundMaxSeconds = 0.7;

// The pop, thump and crackle, in that order.
std::vector<BurstSound> MakeBurstSounds();

} // namespace pyrekit
