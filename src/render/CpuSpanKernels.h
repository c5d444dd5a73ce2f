// CpuSpanKernels: the body of the sprite span functions (CpuSpans.cpp), written once
// for any number of lanes and included once per instruction set, each time inside a
// namespace of its own that defines, for that set:
//   kLanes                 pixels in a group (4, 8 or 16)
//   F, I, U                vectors of kLanes floats, int32 and uint32 (GCC vector types)
//   H                      a register of kLanes / 2 pixels, one 16-bit lane per channel
//   UnpackLo, UnpackHi, Pack, SpreadLo, SpreadHi, Set16, Add16, Sub16, Mul16, And, Or,
//   Xor, Shr16By8, MinU16, AlphaOf, AlphaMask, SelectGreater16, AllZero16
//                          the 16-bit operations on H
//   Gather, GatherPairs, Load, Store, AllTrue, LaneAt
//                          texel reads by index (GatherPairs: each texel and the one to
//                          its right), the destination's (masked) loads and
//                          stores, the test of a comparison's lanes, one lane's value
//   Window, kWindowTexels, LoadWindow, Pick, PickPairs
//                          a run of up to kWindowTexels texels of a row, loaded once,
//                          from which each lane picks its texel (and the next one)
// No include guard on purpose: each inclusion is a separate copy compiled for its own
// processor; everything here is inlined into the span functions at the end.
//
// Relies on: CpuPixels.h, CpuRaster.h, and Tint from the includer.

inline constexpr int N = kLanes;

[[gnu::always_inline]] inline I Iota() {
    I v{};
    for (int k = 0; k < N; ++k)
        v[k] = k;
    return v;
}

// floor(v x 256) kept inside 31 bits, as the scalar Fixed8 computes it.
[[gnu::always_inline]] inline I Fixed8Lanes(F v) {
    F scaled = v * 256.0f;
    scaled = scaled > -1073741824.0f ? scaled : -1073741824.0f; // also NaN
    scaled = scaled > 1073741824.0f ? 1073741824.0f : scaled;
    const I i = __builtin_convertvector(scaled, I);
    return i + (__builtin_convertvector(i, F) > scaled);
}

// All the pixels of a group, one 16-bit lane per channel, in two registers (which pixel
// goes to which half is the includer's unpacking; Pack puts them back in order).
struct Px {
    H lo, hi;
};

[[gnu::always_inline]] inline Px Widen(U words) {
    return {UnpackLo(words), UnpackHi(words)};
}
[[gnu::always_inline]] inline U Narrow(Px p) {
    return Pack(p.lo, p.hi);
}
// Per-pixel values below 65536 into the four channel lanes of their pixel.
[[gnu::always_inline]] inline Px Spread(U v) {
    const U both = v | (v << 16);
    return {SpreadLo(both), SpreadHi(both)};
}
[[gnu::always_inline]] inline Px Splat(std::uint16_t v) {
    const H h = Set16(v);
    return {h, h};
}
[[gnu::always_inline]] inline Px operator+(Px a, Px b) {
    return {Add16(a.lo, b.lo), Add16(a.hi, b.hi)};
}
[[gnu::always_inline]] inline Px operator-(Px a, Px b) {
    return {Sub16(a.lo, b.lo), Sub16(a.hi, b.hi)};
}
[[gnu::always_inline]] inline Px operator*(Px a, Px b) {
    return {Mul16(a.lo, b.lo), Mul16(a.hi, b.hi)};
}
[[gnu::always_inline]] inline Px operator&(Px a, Px b) {
    return {And(a.lo, b.lo), And(a.hi, b.hi)};
}
[[gnu::always_inline]] inline Px operator|(Px a, Px b) {
    return {Or(a.lo, b.lo), Or(a.hi, b.hi)};
}
[[gnu::always_inline]] inline Px operator^(Px a, Px b) {
    return {Xor(a.lo, b.lo), Xor(a.hi, b.hi)};
}
[[gnu::always_inline]] inline Px Shr8(Px a) {
    return {Shr16By8(a.lo), Shr16By8(a.hi)};
}
// The smaller of two unsigned lanes.
[[gnu::always_inline]] inline Px Min(Px a, Px b) {
    return {MinU16(a.lo, b.lo), MinU16(a.hi, b.hi)};
}
// Each pixel's alpha lane in its four lanes.
[[gnu::always_inline]] inline Px Alpha(Px a) {
    return {AlphaOf(a.lo), AlphaOf(a.hi)};
}
// x where a > b (a and b below 32768), else y.
[[gnu::always_inline]] inline Px SelectGreater(Px a, Px b, Px x, Px y) {
    return {SelectGreater16(a.lo, b.lo, x.lo, y.lo), SelectGreater16(a.hi, b.hi, x.hi, y.hi)};
}
[[gnu::always_inline]] inline bool AllZero(Px a) {
    return AllZero16(Or(a.lo, a.hi));
}
// x / 255 rounded to nearest in every lane, for x <= 65028 (Mul255's formula).
[[gnu::always_inline]] inline Px Div255(Px x) {
    x = x + Splat(128);
    return Shr8(x + Shr8(x));
}
// (a (256 - w) + b w + 128) >> 8: a bilinear step, w in 0..255 (Bilinear's formula).
[[gnu::always_inline]] inline Px Lerp(Px a, Px b, Px w) {
    return Shr8(a * (Splat(256) - w) + b * w + Splat(128));
}

// Tint, alpha test and blend of the filtered texels `c` over the n destination words at
// `dest`: false when the destination stays as it is, else `out` holds the words to
// store. The destination is read only where the result depends on it: a group that
// adds nothing or covers it wholly leaves its memory alone.
template <int Kind, bool Test, int T> struct Shader {
    Px tint;
    Px below; // the alpha test's reference minus one: passes where alpha is greater

    Shader(const DrawSetup& draw, const Primitive& p)
        : tint(Widen(U{} + p.color)),
          below(Splat(static_cast<std::uint16_t>(draw.alphaRef > 0 ? draw.alphaRef - 1 : 0))) {}

    [[gnu::always_inline]] bool operator()(Px c, const std::uint32_t* dest, int n, U& out) const {
        const Px k255 = Splat(255);
        const Px alphaLanes = {AlphaMask(), AlphaMask()};
        if constexpr (T == kTimes1) {
            c = Div255(c * tint);
        } else if constexpr (T == kTimes2 || T == kTimes4) {
            // Twice (four times) the product, saturated: the product is capped where
            // the result saturates anyway, so that the sum stays inside 16 bits.
            const Px m = c * tint;
            const Px cap = Splat(T == kTimes2 ? 32513 : 16257);
            const Px scaled = Min(Div255(Min(m, cap) * Splat(T == kTimes2 ? 2 : 4)), k255);
            c = (Div255(m) & alphaLanes) | (scaled ^ (scaled & alphaLanes));
        }
        if constexpr (Kind == 1 || Kind == 2) {
            if (AllZero(c & alphaLanes)) return false; // adds nothing, covers nothing
        }
        if constexpr (Kind == 2) {
            if (AllZero((c & alphaLanes) ^ (k255 & alphaLanes))) { // opaque: the source
                out = Narrow(c);
                return true;
            }
        }
        const Px d = Widen(Load(dest, n));
        const Px a = Alpha(c);
        Px r;
        if constexpr (Kind == 0) {
            r = c;
        } else if constexpr (Kind == 1) {
            r = Min(d + Div255(c * a), k255);
        } else if constexpr (Kind == 2) {
            const Px m = c * a + d * (k255 - a) + Splat(128);
            r = Shr8(m + Shr8(m));
        } else {
            r = Min(d + c, k255);
        }
        if constexpr (Test) r = SelectGreater(a, below, r, d);
        out = Narrow(r);
        return true;
    }
};

// The texels of one group at 24.8 coordinates sx, sy, each lane addressed on its own as
// the generic span function addresses them: for groups whose samples reach the
// texture's edge.
template <bool Linear>
[[gnu::always_inline]] inline Px AddressedTexels(const DrawSetup& draw, I sx, I sy) {
    const TextureView& tex = draw.texture;
    U words;
    for (int k = 0; k < N; ++k) {
        const std::int32_t i = sx[k] >> 8, j = sy[k] >> 8;
        if constexpr (Linear) {
            const std::int32_t i0 = Address(i, tex.width, draw.addressU);
            const std::int32_t i1 = Address(i + 1, tex.width, draw.addressU);
            const std::int32_t j0 = Address(j, tex.height, draw.addressV);
            const std::int32_t j1 = Address(j + 1, tex.height, draw.addressV);
            words[k] = Bilinear(TexelAt(tex, i0, j0), TexelAt(tex, i1, j0), TexelAt(tex, i0, j1),
                                TexelAt(tex, i1, j1), static_cast<std::uint32_t>(sx[k] & 255),
                                static_cast<std::uint32_t>(sy[k] & 255));
        } else {
            words[k] = TexelAt(tex, Address(i, tex.width, draw.addressU),
                               Address(j, tex.height, draw.addressV));
        }
    }
    return Widen(words);
}

// The 24.8 coordinates of pixels x .. x + N - 1 along the row; lanes from n on sample
// where the first one does.
[[gnu::always_inline]] inline I LaneCoords(float start, float step, I iota, int offset, int n) {
    const F at = __builtin_convertvector(iota + offset, F);
    const I v = Fixed8Lanes(start + step * at);
    return n < N ? (iota < n ? v : I{} + v[0]) : v;
}

// The run of a texel row the lanes' indices ix read, where the lanes from n on repeat
// lane 0: indices along a row run one way, so the first and the last lane bound them.
// Sets lo (the first texel read) and returns how many texels are read, the one after
// each included where `pairs`.
[[gnu::always_inline]] inline std::int32_t RowRun(I ix, int n, bool pairs, std::int32_t& lo) {
    const std::int32_t a = ix[0], b = LaneAt(ix, n - 1);
    lo = a < b ? a : b;
    return (a < b ? b - a : a - b) + (pairs ? 2 : 1);
}

// The filtered texels of one group on a level row: the lanes' indices `at` into the
// windows of the texel row (and, bilinear, the row below), horizontal weights wx and
// the vertical weight wy.
template <bool Linear>
[[gnu::always_inline]] inline Px WindowTexels(const Window& top, const Window& below, I at, Px wx,
                                              Px wy) {
    if constexpr (Linear) {
        U left, right, belowLeft, belowRight;
        PickPairs(top, at, left, right);
        PickPairs(below, at, belowLeft, belowRight);
        const Px h0 = Lerp(Widen(left), Widen(right), wx);
        const Px h1 = Lerp(Widen(belowLeft), Widen(belowRight), wx);
        return Lerp(h0, h1, wy);
    } else {
        (void)below, (void)wx, (void)wy;
        return Widen(Pick(top, at));
    }
}

// The same, the texels gathered from the texel row `top` (and, bilinear, the next one,
// `width` texels on) at the lanes' indices ix: rows whose samples spread wider than a
// window.
template <bool Linear>
[[gnu::always_inline]] inline Px GatheredTexels(const std::uint32_t* top, std::int32_t width, I ix,
                                                Px wx, Px wy) {
    if constexpr (Linear) {
        U left, right, belowLeft, belowRight;
        GatherPairs(top, ix, left, right);
        GatherPairs(top + width, ix, belowLeft, belowRight);
        return Lerp(Lerp(Widen(left), Widen(right), wx),
                    Lerp(Widen(belowLeft), Widen(belowRight), wx), wy);
    } else {
        (void)width, (void)wx, (void)wy;
        return Widen(Gather(top, ix));
    }
}

// The lanes over [x0, x1) of row `dest`, each pixel's texel indices its own.
template <int Kind, bool Test, bool Linear, int T>
[[gnu::always_inline]] inline void DrawLanes(const DrawSetup& draw, const Primitive& p,
                                             const RowCoords& rc, std::uint32_t* dest, int x0,
                                             int x1) {
    const Shader<Kind, Test, T> shade(draw, p);
    const TextureView& tex = draw.texture;
    const std::uint32_t* texels = tex.texels;
    const std::int32_t width = tex.width;
    // The largest first texel index on each axis whose samples need no addressing.
    const std::int32_t lastX = tex.width - (Linear ? 2 : 1);
    const std::int32_t lastY = tex.height - (Linear ? 2 : 1);
    const I iota = Iota();
    // A row of an unturned sprite reads one row of texels (two for bilinear) with one
    // vertical weight: t + 0 x offset is t in every lane, so the row is worked out once.
    const std::int32_t rowT = Fixed8(rc.t);
    if (rc.dt == 0.0f && (rowT >> 8) >= 0 && (rowT >> 8) <= lastY) {
        const std::uint32_t* top = texels + static_cast<std::size_t>(rowT >> 8) * width;
        const Px wy = Splat(static_cast<std::uint16_t>(rowT & 255));
        for (int x = x0; x < x1; x += N) {
            const int n = x1 - x < N ? x1 - x : N;
            const I sx = LaneCoords(rc.s, rc.ds, iota, x - p.minX, n);
            const I ix = sx >> 8;
            Px c;
            const bool inside = AllTrue((ix >= 0) & (ix <= lastX));
            std::int32_t lo = 0;
            const std::int32_t count = inside ? RowRun(ix, n, Linear, lo) : 0;
            if (inside && count <= kWindowTexels) {
                c = WindowTexels<Linear>(LoadWindow(top + lo, count),
                                         LoadWindow(top + width + lo, Linear ? count : 0), ix - lo,
                                         Spread((U)sx & 255u), wy);
            } else if (inside) {
                c = GatheredTexels<Linear>(top, width, ix, Spread((U)sx & 255u), wy);
            } else {
                c = AddressedTexels<Linear>(draw, sx, I{} + rowT);
            }
            U out;
            if (shade(c, dest + x, n, out)) Store(dest + x, out, n);
        }
        return;
    }
    for (int x = x0; x < x1; x += N) {
        const int n = x1 - x < N ? x1 - x : N;
        const I sx = LaneCoords(rc.s, rc.ds, iota, x - p.minX, n);
        const I sy = LaneCoords(rc.t, rc.dt, iota, x - p.minX, n);
        const I ix = sx >> 8;
        const I iy = sy >> 8;
        Px c;
        if (AllTrue((ix >= 0) & (ix <= lastX) & (iy >= 0) & (iy <= lastY))) {
            const I index = iy * width + ix;
            if constexpr (Linear) {
                const Px wx = Spread((U)sx & 255u);
                const Px wy = Spread((U)sy & 255u);
                U left, right, belowLeft, belowRight;
                GatherPairs(texels, index, left, right);
                GatherPairs(texels, index + width, belowLeft, belowRight);
                const Px h0 = Lerp(Widen(left), Widen(right), wx);
                const Px h1 = Lerp(Widen(belowLeft), Widen(belowRight), wx);
                c = Lerp(h0, h1, wy);
            } else {
                c = Widen(Gather(texels, index));
            }
        } else {
            c = AddressedTexels<Linear>(draw, sx, sy);
        }
        U out;
        if (shade(c, dest + x, n, out)) Store(dest + x, out, n);
    }
}

// The row [x0, x1) where every pixel has the same filter weights: the texture
// coordinates step by exactly one texel per pixel along the row (exactly: the row's
// start has no bits below 1/256 and stays far inside the float's precision) and not at
// all down it. False (nothing drawn) when that is not so, or when the texels read
// would need addressing.
// pitch: words from the row to the next one the primitive draws, 0 on its last.
template <int Kind, bool Test, bool Linear, int T>
[[gnu::always_inline]] inline bool DrawStraight(const DrawSetup& draw, const Primitive& p,
                                                const RowCoords& rc, std::uint32_t* dest, int x0,
                                                int x1, std::ptrdiff_t pitch) {
    // Rows at least this long ask for the next row's memory ahead (64-byte lines).
    constexpr int kPrefetchRun = 64, kLineWords = 16;
    if (rc.ds != 1.0f || rc.dt != 0.0f || !(std::fabs(rc.s) < 16384.0f)) return false;
    const float start = rc.s * 256.0f;
    if (start != std::floor(start)) return false;
    const TextureView& tex = draw.texture;
    // Pixel x samples at s + (x - minX), exactly, so its 24.8 coordinate is this plus
    // 256 per pixel.
    const std::int32_t sx = static_cast<std::int32_t>(start) + 256 * (x0 - p.minX);
    const std::int32_t sy = Fixed8(rc.t);
    const std::int32_t first = sx >> 8;
    const auto wx = static_cast<std::uint16_t>(sx & 255);
    const auto wy = static_cast<std::uint16_t>(sy & 255);
    // The right-hand texel counts only with a weight (with none, the row's own texel
    // comes out exactly), and so does the row below.
    const std::int32_t last = first + (x1 - x0) - 1 + (Linear && wx != 0 ? 1 : 0);
    if (first < 0 || last >= tex.width) return false;
    const std::int32_t row0 = Address(sy >> 8, tex.height, draw.addressV);
    const std::int32_t row1 = Linear ? Address((sy >> 8) + 1, tex.height, draw.addressV) : row0;
    if (row0 < 0 || row1 < 0) return false;
    const std::uint32_t* top = tex.texels + static_cast<std::size_t>(row0) * tex.width + first;
    const std::uint32_t* bottom = tex.texels + static_cast<std::size_t>(row1) * tex.width + first;
    // A long row of a picture starts a new page of the texture and of the target, where
    // the processor's own prefetching starts over: the next row's texels and pixels are
    // asked for while this one is drawn (the texels below, as an unscaled picture reads).
    if (x1 - x0 >= kPrefetchRun) {
        const std::int32_t next = (Linear && wy != 0 ? row1 : row0) + 1;
        const std::uint32_t* nextTexels =
            next < tex.height ? tex.texels + static_cast<std::size_t>(next) * tex.width + first
                              : nullptr;
        for (int i = 0; i < x1 - x0; i += kLineWords) {
            if (nextTexels != nullptr) __builtin_prefetch(nextTexels + i);
            if (pitch != 0) __builtin_prefetch(dest + pitch + x0 + i, 1);
        }
    }
    const Shader<Kind, Test, T> shade(draw, p);
    const Px wxs = Splat(wx), wys = Splat(wy);
    for (int x = x0; x < x1; x += N) {
        const int n = x1 - x < N ? x1 - x : N;
        const int i = x - x0;
        Px c = Widen(Load(top + i, n));
        if constexpr (Linear) {
            if (wx != 0) c = Lerp(c, Widen(Load(top + i + 1, n)), wxs);
            if (wy != 0) {
                Px h1 = Widen(Load(bottom + i, n));
                if (wx != 0) h1 = Lerp(h1, Widen(Load(bottom + i + 1, n)), wxs);
                c = Lerp(c, h1, wys);
            }
        }
        U out;
        if (shade(c, dest + x, n, out)) Store(dest + x, out, n);
    }
    return true;
}

template <int Kind, bool Test, bool Linear, int T>
void Span(const DrawSetup& draw, const Primitive& p, const Target& target, int y, int x0, int x1) {
    const RowCoords rc = RowStart(p, y);
    std::uint32_t* row = target.pixels + static_cast<std::size_t>(y) * target.width;
    if (DrawStraight<Kind, Test, Linear, T>(draw, p, rc, row, x0, x1,
                                            y < p.maxY ? target.width : 0))
        return;
    DrawLanes<Kind, Test, Linear, T>(draw, p, rc, row, x0, x1);
}

// The rows of an unturned sprite: s runs along the rows alone and t down the columns
// alone (ChooseRows), so every row samples the same texel columns with the same
// weights, and only its texel row changes. Each column's texel index and weight are
// worked out once; a row then finds its texel row, takes its columns' indices and picks
// its texels from windows of the row. Primitives wider than kMaxColumns, and rows that
// read past the texture's edges, are drawn by the span function.
template <int Kind, bool Test, bool Linear, int T>
void LevelRows(const DrawSetup& draw, const Primitive& p, const Target& target, int band,
               int bandCount) {
    constexpr int kMaxColumns = 64;
    const TextureView& tex = draw.texture;
    const std::int32_t width = tex.width;
    const std::int32_t lastX = tex.width - (Linear ? 2 : 1);
    const std::int32_t lastY = tex.height - (Linear ? 2 : 1);
    const int first = p.rowMinX, columns = p.rowMaxX + 1 - p.rowMinX;
    if (columns > kMaxColumns) {
        ForEachRow(p, band, bandCount, [&](int y, int x0, int x1) {
            Span<Kind, Test, Linear, T>(draw, p, target, y, x0, x1);
        });
        return;
    }
    const RowCoords start = RowStart(p, p.minY);
    const I iota = Iota();
    const Shader<Kind, Test, T> shade(draw, p);
    // Most sprites are one group wide: a row's texel indices into its window, the
    // window's run and the weights across are then those of every other row, worked out
    // here once. Where no slanted edge ends the rows, each is drawn whole, without the
    // clip to the shown texels: set-up clips only where texels of alpha 0 leave the
    // target as it is, so the pixels the clip would leave out change nothing.
    if (columns <= N && p.edgeCount == 0) {
        const I v = LaneCoords(start.s, start.ds, iota, first - p.minX, columns);
        const I ix = v >> 8;
        std::int32_t lo = 0;
        const std::int32_t count = RowRun(ix, columns, Linear, lo);
        if (AllTrue((ix >= 0) & (ix <= lastX)) && count <= kWindowTexels) {
            const I at = ix - lo;
            const Px wx = Spread((U)v & 255u);
            // Each row of the sprite is a line of its own, most often on a page of its
            // own, and the frame has been out of the caches since the last one: asked
            // for all at once, their loads overlap instead of waiting one after another.
            for (int y = p.minY; y <= p.maxY; ++y) {
                if (bandCount > 1 && !RowInBand(y, band, bandCount)) continue;
                const std::uint32_t* row =
                    target.pixels + static_cast<std::size_t>(y) * target.width + first;
                __builtin_prefetch(row, 1);
                __builtin_prefetch(row + columns - 1, 1);
            }
            for (int y = p.minY; y <= p.maxY; ++y) {
                if (bandCount > 1 && !RowInBand(y, band, bandCount)) continue;
                const std::int32_t rowT = Fixed8(RowStart(p, y).t);
                if ((rowT >> 8) < 0 || (rowT >> 8) > lastY) {
                    int x0 = p.rowMinX, x1 = p.rowMaxX + 1;
                    if (p.clipCount == 0 || ClipRow(p, y, x0, x1))
                        Span<Kind, Test, Linear, T>(draw, p, target, y, x0, x1);
                    continue;
                }
                std::uint32_t* dest =
                    target.pixels + static_cast<std::size_t>(y) * target.width + first;
                const std::uint32_t* top =
                    tex.texels + static_cast<std::size_t>(rowT >> 8) * width + lo;
                const Px c = WindowTexels<Linear>(
                    LoadWindow(top, count), LoadWindow(top + width, Linear ? count : 0), at, wx,
                    Splat(static_cast<std::uint16_t>(rowT & 255)));
                U out;
                if (shade(c, dest, columns, out)) Store(dest, out, columns);
            }
            return;
        }
    }
    // 24.8 coordinates of the columns, as the span function works them out for any row
    // (a group's lanes past the row's end are read but not drawn).
    std::int32_t sx[kMaxColumns + N];
    bool inside = true;
    for (int x = 0; x < columns + N - 1; x += N) {
        const I v = LaneCoords(start.s, start.ds, iota, first + x - p.minX, N);
        const I ix = v >> 8;
        inside = inside && AllTrue(((ix >= 0) & (ix <= lastX)) | (iota >= columns - x));
        std::memcpy(sx + x, &v, sizeof v);
    }
    ForEachRow(p, band, bandCount, [&](int y, int x0, int x1) {
        const std::int32_t rowT = Fixed8(RowStart(p, y).t);
        if (!inside || (rowT >> 8) < 0 || (rowT >> 8) > lastY) {
            Span<Kind, Test, Linear, T>(draw, p, target, y, x0, x1);
            return;
        }
        std::uint32_t* dest = target.pixels + static_cast<std::size_t>(y) * target.width;
        const std::uint32_t* top = tex.texels + static_cast<std::size_t>(rowT >> 8) * width;
        const Px wy = Splat(static_cast<std::uint16_t>(rowT & 255));
        for (int x = x0; x < x1; x += N) {
            const int n = x1 - x < N ? x1 - x : N;
            I v;
            std::memcpy(&v, sx + (x - first), sizeof v);
            v = n < N ? (iota < n ? v : I{} + v[0]) : v;
            const I ix = v >> 8;
            std::int32_t lo = 0;
            const std::int32_t count = RowRun(ix, n, Linear, lo);
            Px c;
            if (count <= kWindowTexels) {
                c = WindowTexels<Linear>(LoadWindow(top + lo, count),
                                         LoadWindow(top + width + lo, Linear ? count : 0), ix - lo,
                                         Spread((U)v & 255u), wy);
            } else {
                c = GatheredTexels<Linear>(top, width, ix, Spread((U)v & 255u), wy);
            }
            U out;
            if (shade(c, dest + x, n, out)) Store(dest + x, out, n);
        }
    });
}

// The back buffer scaled into a window's image (bilinear, the GL layer's blit): one
// source row blended across into `out`, column x from source columns x0[x] and x1[x]
// with weight w[x] (columns up to `count`, a multiple of N, the last repeated past the
// picture), each group's two texels picked from a window of the row where the group's
// columns lie close enough together (scaling up), gathered otherwise.
inline void ScaleAcross(const std::uint32_t* row, const std::int32_t* x0, const std::int32_t* x1,
                        const std::uint32_t* w, int count, std::uint32_t* out) {
    for (int x = 0; x < count; x += N) {
        I a, b;
        U weight;
        std::memcpy(&a, x0 + x, sizeof a);
        std::memcpy(&b, x1 + x, sizeof b);
        std::memcpy(&weight, w + x, sizeof weight);
        // The columns never decrease from left to right.
        const std::int32_t lo = a[0], run = LaneAt(b, N - 1) - lo + 1;
        U left, right;
        if (run <= kWindowTexels) {
            const Window window = LoadWindow(row + lo, run);
            left = Pick(window, a - lo);
            right = Pick(window, b - lo);
        } else {
            left = Gather(row, a);
            right = Gather(row, b);
        }
        const U blended = Narrow(Lerp(Widen(left), Widen(right), Spread(weight)));
        std::memcpy(out + x, &blended, sizeof blended);
    }
}

// Two rows blended across (ScaleAcross) blended down with weight w into the first n
// pixels of `out`, alpha made opaque.
inline void ScaleDown(const std::uint32_t* top, const std::uint32_t* bottom, std::uint16_t w, int n,
                      std::uint32_t* out) {
    for (int x = 0; x < n; x += N) {
        const int m = n - x < N ? n - x : N;
        const U blended =
            Narrow(Lerp(Widen(Load(top + x, N)), Widen(Load(bottom + x, N)), Splat(w)));
        Store(out + x, blended | 0xFF000000u, m);
    }
}
