#include "ContentBurstSounds.h"

#include "ContentSound.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace pyrekit {

namespace {

constexpr double TwoPi = 2 * std::numbers::pi;
constexpr int Rate = AmbientSampleRate;

std::size_t Frames(double seconds) {
    return std::size_t(seconds * Rate);
}

// To 16 bits with the loudest sample at `peak` of full scale; the last few
// milliseconds fade out so a sound cut at its end never clicks.
std::vector<std::int16_t> Finish(const std::vector<double>& v, double peak) {
    double most = 1e-9;
    for (double x : v)
        most = std::max(most, std::abs(x));
    const double gain = peak * 32767.0 / most;
    const std::size_t fade = std::min(v.size(), Frames(0.01));
    std::vector<std::int16_t> out(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
        const std::size_t left = v.size() - i;
        const double tail = left < fade ? double(left) / double(fade) : 1.0;
        out[i] = std::int16_t(std::lround(v[i] * gain * tail));
    }
    return out;
}

// A crack of bright noise over a short, mid-low body.
std::vector<std::int16_t> MakePop() {
    std::vector<double> v(Frames(0.35));
    SoundNoise noise{0xB0B0001u};
    double bright = 0;
    const double brightA = LowPassCoefficient(4500);
    for (std::size_t i = 0; i < v.size(); ++i) {
        const double s = double(i) / Rate;
        const double attack = std::min(1.0, s / 0.0008);
        bright += brightA * (noise.Next() - bright);
        const double crack = 1.4 * bright * std::exp(-s / 0.018);
        const double body = 0.6 * std::sin(TwoPi * 150 * s) * std::exp(-s / 0.06);
        v[i] = attack * (crack + body);
    }
    return Finish(v, 0.7);
}

// A low boom whose pitch falls as it dies, with a rumble of dark noise under it.
std::vector<std::int16_t> MakeThump() {
    std::vector<double> v(Frames(0.6));
    SoundNoise noise{0xB0B0002u};
    double rumble = 0;
    const double rumbleA = LowPassCoefficient(220);
    double phase = 0;
    for (std::size_t i = 0; i < v.size(); ++i) {
        const double s = double(i) / Rate;
        const double attack = std::min(1.0, s / 0.004);
        const double hz = 45 + 45 * std::exp(-s / 0.08);
        phase += TwoPi * hz / Rate;
        rumble += rumbleA * (noise.Next() - rumble);
        const double boom = std::sin(phase) * std::exp(-s / 0.16);
        v[i] = attack * (boom + 3.0 * rumble * std::exp(-s / 0.2));
    }
    return Finish(v, 0.8);
}

// Tiny clicks scattered over half a second, coming thick at first, then thinning out.
std::vector<std::int16_t> MakeCrackle() {
    std::vector<double> v(Frames(0.55));
    SoundNoise noise{0xB0B0003u};
    const double tickA = LowPassCoefficient(6000);
    for (int c = 0; c < 40; ++c) {
        const double u = noise.Next() * 0.5 + 0.5; // 0..1
        // More clicks early on; the first at once, so the sound begins with the launch.
        const double at = c == 0 ? 0.0 : 0.45 * u * u;
        const double loud = (0.4 + 0.6 * (noise.Next() * 0.5 + 0.5)) * (1.0 - 0.6 * u);
        const std::size_t begin = Frames(at);
        double tick = 0;
        for (std::size_t n = 0; n < Frames(0.006) && begin + n < v.size(); ++n) {
            const double s = double(n) / Rate;
            tick += tickA * (noise.Next() - tick);
            v[begin + n] += loud * std::exp(-s / 0.0012) * tick * 4;
        }
    }
    return Finish(v, 0.65);
}

} // namespace

std::vector<BurstSound> MakeBurstSounds() {
    std::vector<BurstSound> sounds;
    sounds.push_back({"burst-pop.wav", MakePop()});
    sounds.push_back({"burst-thump.wav", MakeThump()});
    sounds.push_back({"burst-crackle.wav", MakeCrackle()});
    return sounds;
}

} // namespace pyrekit
