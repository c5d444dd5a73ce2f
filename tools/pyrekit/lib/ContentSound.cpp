#include "ContentSound.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace pyrekit {

namespace {

constexpr double TwoPi = 2 * std::numbers::pi;
constexpr int Frames = AmbientSampleRate * AmbientSeconds;
// Frequencies that repeat exactly over the loop are multiples of this.
constexpr double LoopHz = 1.0 / AmbientSeconds;

// Band-limited noise that repeats over the loop: the filters run twice around the
// loop and the second lap is kept, so the state entering the first sample is the one
// the last sample left.
std::vector<double> LoopedBandNoise(std::uint32_t seed, double lowHz, double highHz) {
    SoundNoise noise{seed};
    std::vector<double> white(Frames);
    for (double& v : white)
        v = noise.Next();
    const double a = LowPassCoefficient(highHz), b = LowPassCoefficient(lowHz);
    double high1 = 0, high2 = 0, low = 0;
    std::vector<double> out(Frames);
    for (int lap = 0; lap < 2; ++lap)
        for (int i = 0; i < Frames; ++i) {
            high1 += a * (white[std::size_t(i)] - high1);
            high2 += a * (high1 - high2);
            low += b * (high2 - low);
            if (lap == 1) out[std::size_t(i)] = high2 - low;
        }
    return out;
}

struct Partial {
    double Cycles; // whole cycles per loop
    double Amplitude;
    double Pan;      // 0 left .. 1 right
    int SwellCycles; // whole cycles of its slow swell per loop
    double SwellPhase;
};

} // namespace

double LowPassCoefficient(double cutoffHz) {
    return 1.0 - std::exp(-TwoPi * cutoffHz / AmbientSampleRate);
}

std::vector<std::int16_t> MakeAmbientLoop() {
    std::vector<double> left(Frames, 0.0), right(Frames, 0.0);

    // Drone: a soft open chord on A, each voice doubled a quarter hertz apart on the
    // other side, so it beats slowly and fills the stereo field.
    const Partial chord[] = {
        {110 / LoopHz, 0.16, 0.45, 1, 0.0}, {110.25 / LoopHz, 0.12, 0.6, 1, 1.3},
        {165 / LoopHz, 0.09, 0.35, 2, 0.7}, {165.25 / LoopHz, 0.07, 0.7, 1, 2.1},
        {220 / LoopHz, 0.07, 0.55, 1, 2.9}, {277.25 / LoopHz, 0.035, 0.3, 2, 0.4},
        {330 / LoopHz, 0.03, 0.75, 1, 4.0}, {440.125 / LoopHz, 0.012, 0.5, 3, 1.1},
    };
    for (const Partial& p : chord) {
        const double gl = std::cos(p.Pan * std::numbers::pi / 2);
        const double gr = std::sin(p.Pan * std::numbers::pi / 2);
        for (int i = 0; i < Frames; ++i) {
            const double phase = double(i) / Frames; // 0..1 over the loop
            const double swell =
                0.55 + 0.45 * std::sin(TwoPi * p.SwellCycles * phase + p.SwellPhase);
            const double v = p.Amplitude * swell * std::sin(TwoPi * p.Cycles * phase);
            left[std::size_t(i)] += gl * v;
            right[std::size_t(i)] += gr * v;
        }
    }

    // Wind: band noise in gusts, partly shared between the sides.
    const std::vector<double> shared = LoopedBandNoise(0x5EED0001u, 90, 700);
    const std::vector<double> ownL = LoopedBandNoise(0x5EED0002u, 120, 900);
    const std::vector<double> ownR = LoopedBandNoise(0x5EED0003u, 120, 900);
    for (int i = 0; i < Frames; ++i) {
        const double phase = double(i) / Frames;
        const double gust = 0.35 + 0.65 * std::pow(std::sin(std::numbers::pi * phase * 2 + 0.6), 2);
        const double drift = 0.5 + 0.5 * std::sin(TwoPi * 3 * phase);
        const std::size_t k = std::size_t(i);
        left[k] += 0.55 * gust * (0.7 * shared[k] + 0.3 * ownL[k] * drift);
        right[k] += 0.55 * gust * (0.7 * shared[k] + 0.3 * ownR[k] * (1 - drift));
    }

    // Far-off fireworks: a low thud, then a scatter of faint crackles. Written around
    // the loop, so a tail that passes the end continues at the start.
    struct Thud {
        double Seconds, Pan, Loudness;
    };
    const Thud thuds[] = {{1.7, 0.25, 1.0}, {4.55, 0.8, 0.8}, {6.9, 0.5, 0.65}};
    SoundNoise scatter{0xC4AC4u};
    for (const Thud& t : thuds) {
        const int start = int(t.Seconds * AmbientSampleRate);
        const double gl = std::cos(t.Pan * std::numbers::pi / 2);
        const double gr = std::sin(t.Pan * std::numbers::pi / 2);
        double lp = 0;
        const double lpA = LowPassCoefficient(180);
        for (int n = 0; n < AmbientSampleRate * 2; ++n) {
            const double s = double(n) / AmbientSampleRate;
            const double attack = std::min(1.0, s / 0.008);
            lp += lpA * (scatter.Next() - lp);
            const double body = 0.5 * std::sin(TwoPi * 52 * s) * std::exp(-s / 0.22) +
                                2.2 * lp * std::exp(-s / 0.45);
            const double v = 0.14 * t.Loudness * attack * body;
            const std::size_t k = std::size_t((start + n) % Frames);
            left[k] += gl * v;
            right[k] += gr * v;
        }
        // Crackles: short, muffled ticks spread over the second after the thud.
        for (int c = 0; c < 18; ++c) {
            const double at = t.Seconds + 0.35 + 0.9 * (scatter.Next() * 0.5 + 0.5);
            const double pan = std::clamp(t.Pan + 0.25 * scatter.Next(), 0.0, 1.0);
            const double loud = 0.02 * t.Loudness * (0.5 + 0.5 * (scatter.Next() * 0.5 + 0.5));
            const int begin = int(at * AmbientSampleRate);
            double tick = 0;
            const double tickA = LowPassCoefficient(2500);
            for (int n = 0; n < AmbientSampleRate / 40; ++n) {
                const double s = double(n) / AmbientSampleRate;
                tick += tickA * (scatter.Next() - tick);
                const double v = loud * std::min(1.0, s / 0.0005) * std::exp(-s / 0.004) * tick * 3;
                const std::size_t k = std::size_t((begin + n) % Frames);
                left[k] += std::cos(pan * std::numbers::pi / 2) * v;
                right[k] += std::sin(pan * std::numbers::pi / 2) * v;
            }
        }
    }

    // Soft: the loudest sample sits about 7 dB below full scale.
    double peak = 1e-9;
    for (int i = 0; i < Frames; ++i)
        peak = std::max({peak, std::abs(left[std::size_t(i)]), std::abs(right[std::size_t(i)])});
    const double gain = 0.45 * 32767.0 / peak;
    std::vector<std::int16_t> samples(std::size_t(Frames) * AmbientChannels);
    for (int i = 0; i < Frames; ++i) {
        samples[std::size_t(i) * 2] = std::int16_t(std::lround(left[std::size_t(i)] * gain));
        samples[std::size_t(i) * 2 + 1] = std::int16_t(std::lround(right[std::size_t(i)] * gain));
    }
    return samples;
}

std::vector<std::uint8_t> EncodeWav(const std::vector<std::int16_t>& samples, int channels,
                                    int sampleRate) {
    std::vector<std::uint8_t> out;
    out.reserve(44 + samples.size() * 2); // a 44-byte header, then the samples
    auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.push_back(std::uint8_t(v >> (8 * i)));
    };
    auto u16 = [&](std::uint16_t v) {
        out.push_back(std::uint8_t(v));
        out.push_back(std::uint8_t(v >> 8));
    };
    // Byte by byte: GCC 12 takes a four-byte insert here for an overflow that is not one.
    auto tag = [&](const char* t) {
        for (int i = 0; i < 4; ++i)
            out.push_back(std::uint8_t(t[i]));
    };
    const std::uint32_t dataBytes = std::uint32_t(samples.size() * 2);
    tag("RIFF");
    u32(36 + dataBytes);
    tag("WAVE");
    tag("fmt ");
    u32(16);
    u16(1); // PCM
    u16(std::uint16_t(channels));
    u32(std::uint32_t(sampleRate));
    u32(std::uint32_t(sampleRate * channels * 2));
    u16(std::uint16_t(channels * 2));
    u16(16);
    tag("data");
    u32(dataBytes);
    for (std::int16_t s : samples)
        u16(std::uint16_t(s));
    return out;
}

} // namespace pyrekit
