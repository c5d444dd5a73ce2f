// CpuPixels: the per-pixel formulas that every span path of the processor layer shares,
// so that the generic path and the lane paths compute the very same bits.
//
// Texture coordinates: each row starts from the primitive's planes (in double, rounded
// once to float) and a pixel adds step x (x - minX) in float: no sum runs along the
// row, so any run of pixels can start anywhere. Coordinates become 24.8 fixed point
// (floor of v x 256): the texel index above the 8 bits, the bilinear weight in them.
#pragma once

#include "render/CpuRaster.h"

#include <cstddef>
#include <cstdint>

namespace pyrelume::cpu {

struct RowCoords {
    float s, ds, t, dt, z, dz;
};

inline RowCoords RowStart(const Primitive& p, int y) {
    const double x = p.minX;
    return {static_cast<float>(p.s.dx * x + p.s.dy * y + p.s.c), static_cast<float>(p.s.dx),
            static_cast<float>(p.t.dx * x + p.t.dy * y + p.t.c), static_cast<float>(p.t.dx),
            static_cast<float>(p.z.dx * x + p.z.dy * y + p.z.c), static_cast<float>(p.z.dx)};
}

// The coordinate `offset` pixels after the row's first pixel of the box.
inline float CoordAt(float start, float step, int offset) {
    return start + step * static_cast<float>(offset);
}

// floor(v x 256), kept inside 31 bits.
inline std::int32_t Fixed8(float v) {
    float scaled = v * 256.0f;
    if (!(scaled > -1073741824.0f)) scaled = -1073741824.0f; // also NaN
    if (scaled > 1073741824.0f) scaled = 1073741824.0f;
    auto i = static_cast<std::int32_t>(scaled);
    if (static_cast<float>(i) > scaled) --i;
    return i;
}

// A texel index along one axis of `n` texels under an address mode (TextureAddress
// values, 4: border); -1 where a border is read.
inline std::int32_t Address(std::int32_t i, std::int32_t n, std::uint32_t mode) {
    switch (mode) {
    case AddressClamp:
        return i < 0 ? 0 : (i >= n ? n - 1 : i);
    case AddressMirror: {
        std::int32_t m = i % (2 * n);
        if (m < 0) m += 2 * n;
        return m < n ? m : 2 * n - 1 - m;
    }
    case 4: // border: outside reads transparent black
        return i < 0 || i >= n ? -1 : i;
    default: {
        std::int32_t m = i % n;
        return m < 0 ? m + n : m;
    }
    }
}

// The texel at addressed indices; transparent black where either is -1 (the border).
inline std::uint32_t TexelAt(const TextureView& t, std::int32_t ix, std::int32_t iy) {
    if (ix < 0 || iy < 0) return 0;
    return t.texels[static_cast<std::size_t>(iy) * t.width + ix];
}

// Four texels weighted by wx, wy in 0..255 (the right and lower texel's share of 256):
// each row first, rounded to 8 bits, then between the rows.
inline std::uint32_t Bilinear(std::uint32_t t00, std::uint32_t t10, std::uint32_t t01,
                              std::uint32_t t11, std::uint32_t wx, std::uint32_t wy) {
    std::uint32_t r = 0;
    for (int c = 0; c < 32; c += 8) {
        const std::uint32_t h0 =
            (((t00 >> c) & 255u) * (256u - wx) + ((t10 >> c) & 255u) * wx + 128u) >> 8;
        const std::uint32_t h1 =
            (((t01 >> c) & 255u) * (256u - wx) + ((t11 >> c) & 255u) * wx + 128u) >> 8;
        r |= ((h0 * (256u - wy) + h1 * wy + 128u) >> 8) << c;
    }
    return r;
}

} // namespace pyrelume::cpu
