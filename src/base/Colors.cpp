#include "base/Colors.h"

#include <cmath>

namespace pyrelume {

namespace {

float ClampChannel(float v) {
    if (!(v >= 0.0f)) return 0.0f;
    if (v > 255.0f) return 255.0f;
    return v;
}

std::uint32_t PackChannel(float v) {
    // nearbyint rounds half to even in the default rounding mode. The value is
    // taken modulo 256 through a wide integer so that an unclamped channel wraps
    // instead of invoking undefined conversion behaviour.
    const float rounded = std::nearbyint(v);
    // A clamped channel, the case of every particle of every frame, is its own
    // remainder: no division needed.
    if (rounded >= 0.0f && rounded <= 255.0f) return static_cast<std::uint32_t>(rounded);
    if (!std::isfinite(rounded)) return 0;
    const double wrapped = std::fmod(static_cast<double>(rounded), 256.0);
    const long long bits = static_cast<long long>(wrapped);
    return static_cast<std::uint32_t>(bits) & 0xFFu;
}

} // namespace

SmoothColor ClampColor(SmoothColor c) {
    return {ClampChannel(c.r), ClampChannel(c.g), ClampChannel(c.b), ClampChannel(c.a)};
}

SmoothColor MakeColor(float r, float g, float b, float a, bool clamp) {
    const SmoothColor c(r, g, b, a);
    return clamp ? ClampColor(c) : c;
}

PackedColor PackColor(SmoothColor c) {
    return PackChannel(c.r) | (PackChannel(c.g) << 8) | (PackChannel(c.b) << 16) |
           (PackChannel(c.a) << 24);
}

SmoothColor UnpackColor(PackedColor p) {
    return {static_cast<float>(p & 255u), static_cast<float>((p >> 8) & 255u),
            static_cast<float>((p >> 16) & 255u), static_cast<float>(p >> 24)};
}

SmoothColor ColorStep(SmoothColor c, PackedColor target, float time) {
    const SmoothColor t = UnpackColor(target);
    return {(t.r - c.r) / time, (t.g - c.g) / time, (t.b - c.b) / time, (t.a - c.a) / time};
}

} // namespace pyrelume
