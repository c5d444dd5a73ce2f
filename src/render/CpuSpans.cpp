// CpuSpans: the span functions for the sprite cases, four or eight pixels at a time.
//
// What they draw: one texture, nearest or bilinear, times one flat colour (or white,
// which skips the product), the alpha test >= ref or none, and one of four blends:
// none, additive (source alpha, one), alpha-over (source alpha, one minus source
// alpha) or (one, one). Each combination is its own function (a template instance),
// chosen per primitive; nothing is decided per pixel.
//
// The lanes hold one 16-bit value per channel (four per pixel) in GCC vector types:
// SSE2 registers in the four-pixel form, AVX2 registers in the eight-pixel form, which
// is compiled for AVX2 and used where WideLanes() says so. The texel reads run only
// where no address mode can change them (the interior of the texture); the pixels of a
// row whose samples reach the texture's edge, and the last pixels that do not fill the
// lanes, go to the generic span function, which computes the same formulas.
#include "render/CpuPixels.h"
#include "render/CpuRaster.h"

#include "base/Lanes.h"

#include <cstring>

namespace pyrelume::cpu {

void DrawSetup::Prepare() {
    fastKind = -1;
    if (path == SpanPath::Generic || depthTest || texture.texels == nullptr) return;
    const auto textureTimesDiffuse = [](std::uint32_t a1, std::uint32_t a2) {
        const auto diffuse = [](std::uint32_t a) { return a == TaDiffuse || a == TaCurrent; };
        return (a1 == TaTexture && diffuse(a2)) || (a2 == TaTexture && diffuse(a1));
    };
    if (colorOp != TopModulate || alphaOp != TopModulate ||
        !textureTimesDiffuse(colorArg1, colorArg2) || !textureTimesDiffuse(alphaArg1, alphaArg2))
        return;
    bool test = false;
    if (alphaTest) {
        if (alphaFunc == CmpGreaterEqual)
            test = alphaRef > 0;
        else if (alphaFunc != CmpAlways)
            return;
    }
    int kind = 0;
    if (blend) {
        if (blendOp != BlendOpAdd) return;
        if (srcBlend == BlendSrcAlpha && destBlend == BlendOne)
            kind = 1;
        else if (srcBlend == BlendSrcAlpha && destBlend == BlendInvSrcAlpha)
            kind = 2;
        else if (srcBlend == BlendOne && destBlend == BlendOne)
            kind = 3;
        else
            return;
    }
    fastKind = kind | (test ? 4 : 0);
}

namespace {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

template <int N> struct LaneTypes;
template <> struct LaneTypes<4> {
    typedef float F __attribute__((vector_size(16)));
    typedef std::int32_t I __attribute__((vector_size(16)));
    typedef std::uint32_t U __attribute__((vector_size(16)));
    typedef std::uint16_t U16Pairs __attribute__((vector_size(16)));
    typedef std::uint16_t W __attribute__((vector_size(32))); // 4 channels per pixel
    typedef std::uint8_t B __attribute__((vector_size(16)));
};
template <> struct LaneTypes<8> {
    typedef float F __attribute__((vector_size(32)));
    typedef std::int32_t I __attribute__((vector_size(32)));
    typedef std::uint32_t U __attribute__((vector_size(32)));
    typedef std::uint16_t U16Pairs __attribute__((vector_size(32)));
    typedef std::uint16_t W __attribute__((vector_size(64)));
    typedef std::uint8_t B __attribute__((vector_size(32)));
};

template <int N> struct Lanes : LaneTypes<N> {
    using typename LaneTypes<N>::F;
    using typename LaneTypes<N>::I;
    using typename LaneTypes<N>::U;
    using typename LaneTypes<N>::U16Pairs;
    using typename LaneTypes<N>::W;
    using typename LaneTypes<N>::B;

    static I Iota() {
        if constexpr (N == 4)
            return I{0, 1, 2, 3};
        else
            return I{0, 1, 2, 3, 4, 5, 6, 7};
    }
    // Per-pixel values below 65536 into the four channel lanes of their pixel.
    static W Spread(U v) {
        const auto pairs = (U16Pairs)v;
        if constexpr (N == 4)
            return __builtin_shufflevector(pairs, pairs, 0, 0, 0, 0, 2, 2, 2, 2, 4, 4, 4, 4, 6, 6,
                                           6, 6);
        else
            return __builtin_shufflevector(pairs, pairs, 0, 0, 0, 0, 2, 2, 2, 2, 4, 4, 4, 4, 6, 6,
                                           6, 6, 8, 8, 8, 8, 10, 10, 10, 10, 12, 12, 12, 12, 14, 14,
                                           14, 14);
    }
    // Each pixel's alpha lane into its four lanes.
    static W Alpha(W c) {
        if constexpr (N == 4)
            return __builtin_shufflevector(c, c, 3, 3, 3, 3, 7, 7, 7, 7, 11, 11, 11, 11, 15, 15, 15,
                                           15);
        else
            return __builtin_shufflevector(c, c, 3, 3, 3, 3, 7, 7, 7, 7, 11, 11, 11, 11, 15, 15, 15,
                                           15, 19, 19, 19, 19, 23, 23, 23, 23, 27, 27, 27, 27, 31,
                                           31, 31, 31);
    }
    static W Widen(U words) { return __builtin_convertvector((B)words, W); }
    static U Narrow(W w) { return (U) __builtin_convertvector(w, B); }
    // floor(v x 256), as Fixed8 computes it for the values of the interior.
    static I Fixed8(F v) {
        const F scaled = v * 256.0f;
        I i = __builtin_convertvector(scaled, I);
        return i + (__builtin_convertvector(i, F) > scaled);
    }
    static U Gather(const std::uint32_t* texels, I index) {
        U v;
        for (int k = 0; k < N; ++k)
            v[k] = texels[index[k]];
        return v;
    }
};

// The lanes over [x0, x1) of row `dest`, all samples inside the texture; returns the
// first pixel not drawn (fewer than N remain).
template <int N, int Kind, bool Test, bool Linear, bool White>
__attribute__((always_inline)) inline int DrawLanes(const DrawSetup& draw, const Primitive& p,
                                                    const RowCoords& rc, std::uint32_t* dest,
                                                    int x0, int x1) {
    using L = Lanes<N>;
    using W = typename L::W;
    using U = typename L::U;
    using I = typename L::I;
    using F = typename L::F;
    const std::uint32_t* texels = draw.texture.texels;
    const std::int32_t width = draw.texture.width;
    const W tint = L::Widen(U{} + p.color);
    const W k255 = W{} + 255;
    const auto ref = static_cast<std::uint16_t>(draw.alphaRef);
    const I iota = L::Iota();
    int x = x0;
    for (; x + N <= x1; x += N) {
        const F offset = __builtin_convertvector(iota + (x - p.minX), F);
        const I sx = L::Fixed8(rc.s + rc.ds * offset);
        const I sy = L::Fixed8(rc.t + rc.dt * offset);
        const I index = (sy >> 8) * width + (sx >> 8);
        W c;
        if constexpr (Linear) {
            const W wx = L::Spread((U)sx & 255u);
            const W wy = L::Spread((U)sy & 255u);
            const W t00 = L::Widen(L::Gather(texels, index));
            const W t10 = L::Widen(L::Gather(texels, index + 1));
            const W t01 = L::Widen(L::Gather(texels, index + width));
            const W t11 = L::Widen(L::Gather(texels, index + width + 1));
            const W h0 = (t00 * (256 - wx) + t10 * wx + 128) >> 8;
            const W h1 = (t01 * (256 - wx) + t11 * wx + 128) >> 8;
            c = (h0 * (256 - wy) + h1 * wy + 128) >> 8;
        } else {
            c = L::Widen(L::Gather(texels, index));
        }
        if constexpr (!White) {
            const W m = c * tint + 128;
            c = (m + (m >> 8)) >> 8;
        }
        U destWords;
        std::memcpy(&destWords, dest + x, sizeof destWords);
        const W d = L::Widen(destWords);
        const W a = L::Alpha(c);
        W r;
        if constexpr (Kind == 0) {
            r = c;
        } else if constexpr (Kind == 1) {
            const W m = c * a + 128;
            r = d + ((m + (m >> 8)) >> 8);
            r = r > k255 ? k255 : r;
        } else if constexpr (Kind == 2) {
            const W m = c * a + d * (k255 - a) + 128;
            r = (m + (m >> 8)) >> 8;
        } else {
            r = d + c;
            r = r > k255 ? k255 : r;
        }
        if constexpr (Test) r = a >= ref ? r : d;
        const U out = L::Narrow(r);
        std::memcpy(dest + x, &out, sizeof out);
    }
    return x;
}

// Whether pixel x of the row samples inside the texture only.
struct Interior {
    const RowCoords& rc;
    int minX;
    std::int32_t lastX, lastY; // largest first texel index on each axis

    bool SInside(int x, bool low) const {
        const std::int32_t i = Fixed8(CoordAt(rc.s, rc.ds, x - minX)) >> 8;
        return low ? i >= 0 : i <= lastX;
    }
    bool TInside(int x, bool low) const {
        const std::int32_t i = Fixed8(CoordAt(rc.t, rc.dt, x - minX)) >> 8;
        return low ? i >= 0 : i <= lastY;
    }
    bool Inside(int x) const {
        return SInside(x, true) && SInside(x, false) && TInside(x, true) && TInside(x, false);
    }
};

// The part [a, b) of [x0, x1) whose samples are all inside. Each bound is monotonic
// along the row (the coordinate is), so each one cuts the row once.
template <class Pred> int FirstTrue(int lo, int hi, Pred pred) {
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (pred(mid))
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

void InteriorRange(const Interior& in, int x0, int x1, int& a, int& b) {
    a = x0;
    b = x1;
    if (in.Inside(x0) && in.Inside(x1 - 1)) return;
    const float steps[2] = {in.rc.ds, in.rc.dt};
    for (int axis = 0; axis < 2; ++axis) {
        for (int low = 0; low < 2; ++low) {
            const auto ok = [&](int x) {
                return axis == 0 ? in.SInside(x, low != 0) : in.TInside(x, low != 0);
            };
            const float step = steps[axis];
            // Grows along the row where the coordinate rises and this is the lower
            // bound, or it falls and this is the upper bound.
            const bool rising = (step > 0) == (low != 0);
            if (step == 0.0f) {
                if (!ok(x0)) b = a;
            } else if (rising) {
                a = std::max(a, FirstTrue(x0, x1, ok));
            } else {
                b = std::min(b, FirstTrue(x0, x1, [&](int x) { return !ok(x); }));
            }
        }
    }
    if (b < a) b = a;
}

template <int N, int Kind, bool Test, bool Linear, bool White>
__attribute__((always_inline)) inline void SpanBody(const DrawSetup& draw, const Primitive& p,
                                                    const Target& target, int y, int x0, int x1) {
    const RowCoords rc = RowStart(p, y);
    const Interior in{rc, p.minX, draw.texture.width - (Linear ? 2 : 1),
                      draw.texture.height - (Linear ? 2 : 1)};
    int a = 0, b = 0;
    InteriorRange(in, x0, x1, a, b);
    if (a >= b) {
        GenericSpan(draw, p, target, y, x0, x1);
        return;
    }
    if (x0 < a) GenericSpan(draw, p, target, y, x0, a);
    std::uint32_t* row = target.pixels + static_cast<std::size_t>(y) * target.width;
    const int done = DrawLanes<N, Kind, Test, Linear, White>(draw, p, rc, row, a, b);
    if (done < x1) GenericSpan(draw, p, target, y, done, x1);
}

template <int Kind, bool Test, bool Linear, bool White>
void Span4(const DrawSetup& draw, const Primitive& p, const Target& target, int y, int x0, int x1) {
    SpanBody<4, Kind, Test, Linear, White>(draw, p, target, y, x0, x1);
}

#if defined(PYRELUME_WIDE_LANES)
template <int Kind, bool Test, bool Linear, bool White>
__attribute__((target("avx2"))) void Span8(const DrawSetup& draw, const Primitive& p,
                                           const Target& target, int y, int x0, int x1) {
    SpanBody<8, Kind, Test, Linear, White>(draw, p, target, y, x0, x1);
}
#endif

#pragma GCC diagnostic pop

template <int Kind, bool Test, bool Linear, bool White> SpanFunction Pick(bool wide) {
#if defined(PYRELUME_WIDE_LANES)
    if (wide) return &Span8<Kind, Test, Linear, White>;
#endif
    (void)wide;
    return &Span4<Kind, Test, Linear, White>;
}

template <int Kind, bool Test, bool Linear> SpanFunction PickWhite(bool wide, bool white) {
    return white ? Pick<Kind, Test, Linear, true>(wide) : Pick<Kind, Test, Linear, false>(wide);
}

template <int Kind, bool Test> SpanFunction PickLinear(bool wide, bool linear, bool white) {
    return linear ? PickWhite<Kind, Test, true>(wide, white)
                  : PickWhite<Kind, Test, false>(wide, white);
}

template <int Kind> SpanFunction PickTest(bool wide, bool test, bool linear, bool white) {
    return test ? PickLinear<Kind, true>(wide, linear, white)
                : PickLinear<Kind, false>(wide, linear, white);
}

} // namespace

SpanFunction ChooseSpan(const DrawSetup& draw, const Primitive& p) {
    if (draw.fastKind < 0 || !p.flat) return &GenericSpan;
    const bool wide = draw.path == SpanPath::Best && WideLanes();
    const bool test = (draw.fastKind & 4) != 0;
    const bool white = p.color == 0xFFFFFFFFu;
    switch (draw.fastKind & 3) {
    case 0:
        return PickTest<0>(wide, test, p.linear, white);
    case 1:
        return PickTest<1>(wide, test, p.linear, white);
    case 2:
        return PickTest<2>(wide, test, p.linear, white);
    default:
        return PickTest<3>(wide, test, p.linear, white);
    }
}

} // namespace pyrelume::cpu
