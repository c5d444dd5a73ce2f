// ContentSound: the procedural background sound of the default archive.
//
// A quiet night ambience that loops without a click: a slow drone chord, soft wind and
// a few far-off thuds. Every part repeats exactly over the loop (whole numbers of
// cycles; noise filtered around the loop so its end flows into its start), so the
// last sample leads into the first as any two neighbours do.
//
// Output: a RIFF/WAVE file, 16-bit signed PCM, stereo, 44100 Hz. Deterministic.
#pragma once

#include <cstdint>
#include <vector>

namespace pyrekit {

inline constexpr int AmbientSampleRate = 44100;
inline constexpr int AmbientChannels = 2;
inline constexpr int AmbientSeconds = 8;

// A fixed linear congruential generator: the sounds must be the same in every build.
struct SoundNoise {
    std::uint32_t state;
    double Next() { // -1 .. 1
        state = state * 1664525u + 1013904223u;
        return double(state >> 8) / double(1u << 23) - 1.0;
    }
};

// One-pole low-pass coefficient for a cutoff in Hz at AmbientSampleRate.
double LowPassCoefficient(double cutoffHz);

// The interleaved samples (left, right, left, ...), AmbientSeconds long.
std::vector<std::int16_t> MakeAmbientLoop();

// A complete WAV file around interleaved 16-bit samples.
std::vector<std::uint8_t> EncodeWav(const std::vector<std::int16_t>& samples, int channels,
                                    int sampleRate);

} // namespace pyrekit
