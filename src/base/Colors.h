// Colors: the four-float colour of the particle engine, its packed 32-bit form and
// the form the graphics device takes.
//
// SmoothColor channels are on the 0..255 scale; values outside it are legal between
// two clamps. A packed colour holds red in bits 0-7, green 8-15, blue 16-23 and alpha
// 24-31 (the canvas swaps red and blue on its way to the device).
#pragma once

#include <cstdint>

namespace pyrelume {

struct SmoothColor {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 0.0f;

    constexpr SmoothColor() = default;
    constexpr SmoothColor(float pr, float pg, float pb, float pa) : r(pr), g(pg), b(pb), a(pa) {}
    constexpr explicit SmoothColor(float v) : r(v), g(v), b(v), a(v) {}

    friend constexpr bool operator==(const SmoothColor&, const SmoothColor&) = default;
};

using PackedColor = std::uint32_t;

// Each channel limited to 0..255; anything not >= 0 (NaN included) becomes 0.
SmoothColor ClampColor(SmoothColor c);
SmoothColor MakeColor(float r, float g, float b, float a, bool clamp);
// Rounds each channel half-to-even and keeps its low 8 bits.
PackedColor PackColor(SmoothColor c);
SmoothColor UnpackColor(PackedColor p);
// Rate per second that carries c to target in time seconds; not clamped. A time of 0
// is the caller's concern.
SmoothColor ColorStep(SmoothColor c, PackedColor target, float time);

// A packed colour as the graphics device takes it (blue in bits 0-7, red in 16-23):
// green and alpha stay, red and blue trade places.
constexpr std::uint32_t DeviceColorFromPacked(PackedColor packed) {
    return (packed & 0xFF00FF00u) | ((packed & 0xFFu) << 16) | ((packed >> 16) & 0xFFu);
}

} // namespace pyrelume
