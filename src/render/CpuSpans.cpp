// CpuSpans: the span functions for the sprite cases, four or eight pixels at a time.
//
// What they draw: one texture, nearest or bilinear, times one flat colour (or white,
// which skips the product; or twice or four times the product, saturated, for the
// colour), the alpha test >= ref or none, and one of four blends: none, additive
// (source alpha, one), alpha-over (source alpha, one minus source alpha) or (one, one).
// Each combination is its own function (a template instance), chosen per primitive;
// nothing is decided per pixel.
//
// The pixels of a group sit one 16-bit lane per channel in two registers. The body is
// written once (CpuSpanKernels.h) and included three times: four lanes in GCC's vector
// types alone (SSE2 on x86-64), eight lanes on AVX2 intrinsics and sixteen on AVX-512
// ones, each compiled for its instruction set and used where the processor has it
// (SpanLanes). A row is drawn in one of two ways, both with the
// generic span function's formulas:
// - straight: where the texture coordinates step by exactly one texel per pixel along
//   the row and not at all down it (a picture drawn unscaled and unturned), every pixel
//   of the row has the same filter weights, so the texels are read as runs of the
//   texture's rows;
// - lanes: otherwise each pixel's texel indices are worked out in the lanes and the
//   texels gathered; a group whose samples reach the texture's edge has its indices
//   addressed (wrap, mirror, clamp, border) lane by lane.
// The last pixels of a row that do not fill a group are drawn in lanes too, the unused
// ones masked off. Groups whose source alpha is 0 everywhere (additive, alpha-over)
// leave the destination alone; alpha-over groups opaque everywhere store the source.
#include "render/CpuPixels.h"
#include "render/CpuRaster.h"

#include "base/Lanes.h"

#include <cmath>
#include <cstring>
#include <limits>

#if defined(PYRELUME_WIDE_LANES)
#include <immintrin.h>
#endif

namespace pyrelume::cpu {

void DrawSetup::Prepare() {
    fastKind = -1;
    clearLeavesTarget = false;
    if (path == SpanPath::Generic || depthTest || texture.texels == nullptr) return;
    const auto textureTimesDiffuse = [](std::uint32_t a1, std::uint32_t a2) {
        const auto diffuse = [](std::uint32_t a) { return a == TaDiffuse || a == TaCurrent; };
        return (a1 == TaTexture && diffuse(a2)) || (a2 == TaTexture && diffuse(a1));
    };
    // A texel of alpha 0 gives a source alpha of 0, which the alpha test refuses or
    // which the blend turns into the destination as it is. The generic path draws every
    // pixel all the same: it is what the others are held to.
    if (alphaOp == TopModulate && textureTimesDiffuse(alphaArg1, alphaArg2)) {
        const bool refused = alphaTest && ((alphaFunc == CmpGreaterEqual && alphaRef > 0) ||
                                           alphaFunc == CmpGreater);
        const bool unchanged = blend && blendOp == BlendOpAdd && srcBlend == BlendSrcAlpha &&
                               (destBlend == BlendOne || destBlend == BlendInvSrcAlpha);
        clearLeavesTarget = refused || unchanged;
    }
    int scale = 0;
    if (colorOp == TopModulate2x)
        scale = 1;
    else if (colorOp == TopModulate4x)
        scale = 2;
    else if (colorOp != TopModulate)
        return;
    if (alphaOp != TopModulate || !textureTimesDiffuse(colorArg1, colorArg2) ||
        !textureTimesDiffuse(alphaArg1, alphaArg2))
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
    fastKind = kind | (test ? 4 : 0) | (scale << 3);
}

namespace {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

// How the texel is tinted: not at all (white), by the colour, or by the colour two or
// four times over for red, green and blue (saturated; alpha once).
enum Tint { kWhite, kTimes1, kTimes2, kTimes4 };

// The four-lane copy in GCC's vector types alone: SSE2 on x86-64, whatever the
// processor has elsewhere.
namespace four {

constexpr int kLanes = 4;
typedef float F __attribute__((vector_size(16)));
typedef std::int32_t I __attribute__((vector_size(16)));
typedef std::uint32_t U __attribute__((vector_size(16)));
typedef std::uint16_t H __attribute__((vector_size(16)));
typedef std::int16_t S __attribute__((vector_size(16)));
typedef std::uint8_t B __attribute__((vector_size(16)));

// Pixels 0 and 1 (lo), 2 and 3 (hi).
[[gnu::always_inline]] inline H UnpackLo(U w) {
    return (H)__builtin_shufflevector((B)w, B{}, 0, 16, 1, 16, 2, 16, 3, 16, 4, 16, 5, 16, 6, 16, 7,
                                      16);
}
[[gnu::always_inline]] inline H UnpackHi(U w) {
    return (H)__builtin_shufflevector((B)w, B{}, 8, 16, 9, 16, 10, 16, 11, 16, 12, 16, 13, 16, 14,
                                      16, 15, 16);
}
[[gnu::always_inline]] inline U Pack(H lo, H hi) {
    return (U)__builtin_shufflevector((B)lo, (B)hi, 0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24,
                                      26, 28, 30);
}
[[gnu::always_inline]] inline H SpreadLo(U both) {
    return (H)__builtin_shufflevector(both, both, 0, 0, 1, 1);
}
[[gnu::always_inline]] inline H SpreadHi(U both) {
    return (H)__builtin_shufflevector(both, both, 2, 2, 3, 3);
}
[[gnu::always_inline]] inline H Set16(std::uint16_t v) {
    return H{} + v;
}
[[gnu::always_inline]] inline H Add16(H a, H b) {
    return a + b;
}
[[gnu::always_inline]] inline H Sub16(H a, H b) {
    return a - b;
}
[[gnu::always_inline]] inline H Mul16(H a, H b) {
    return a * b;
}
[[gnu::always_inline]] inline H And(H a, H b) {
    return a & b;
}
[[gnu::always_inline]] inline H Or(H a, H b) {
    return a | b;
}
[[gnu::always_inline]] inline H Xor(H a, H b) {
    return a ^ b;
}
[[gnu::always_inline]] inline H Shr16By8(H a) {
    return a >> 8;
}
[[gnu::always_inline]] inline H MinU16(H a, H b) {
    return a < b ? a : b;
}
[[gnu::always_inline]] inline H AlphaOf(H a) {
    return __builtin_shufflevector(a, a, 3, 3, 3, 3, 7, 7, 7, 7);
}
[[gnu::always_inline]] inline H AlphaMask() {
    return H{0, 0, 0, 0xFFFF, 0, 0, 0, 0xFFFF};
}
[[gnu::always_inline]] inline H SelectGreater16(H a, H b, H x, H y) {
    return (S)a > (S)b ? x : y;
}
[[gnu::always_inline]] inline bool AllZero16(H a) {
    std::uint64_t w[2];
    std::memcpy(w, &a, sizeof a);
    return (w[0] | w[1]) == 0;
}
[[gnu::always_inline]] inline bool AllTrue(I mask) {
    std::uint64_t w[2];
    std::memcpy(w, &mask, sizeof mask);
    return (w[0] & w[1]) == ~std::uint64_t{0};
}
[[gnu::always_inline]] inline U Gather(const std::uint32_t* texels, I index) {
    return U{texels[index[0]], texels[index[1]], texels[index[2]], texels[index[3]]};
}
// Each lane's texel and the one after it, read as one 64-bit word.
[[gnu::always_inline]] inline void GatherPairs(const std::uint32_t* texels, I index, U& left,
                                               U& right) {
    std::uint64_t pair[kLanes];
    for (int k = 0; k < kLanes; ++k)
        std::memcpy(&pair[k], texels + index[k], sizeof pair[k]);
    for (int k = 0; k < kLanes; ++k) {
        left[k] = static_cast<std::uint32_t>(pair[k]);
        right[k] = static_cast<std::uint32_t>(pair[k] >> 32);
    }
}
#include "render/CpuGatherWindow.h"
// n words (1 <= n <= 4) from p; the other lanes read zero.
[[gnu::always_inline]] inline U Load(const std::uint32_t* p, int n) {
    U v{};
    if (n == kLanes)
        std::memcpy(&v, p, sizeof v);
    else
        for (int k = 0; k < n; ++k)
            v[k] = p[k];
    return v;
}
// The first n words of v to p.
[[gnu::always_inline]] inline void Store(std::uint32_t* p, U v, int n) {
    if (n == kLanes)
        std::memcpy(p, &v, sizeof v);
    else
        for (int k = 0; k < n; ++k)
            p[k] = v[k];
}

#include "render/CpuSpanKernels.h"

} // namespace four

#if defined(PYRELUME_WIDE_LANES)
// The eight-lane copy, every function of it compiled for AVX2 (used where WideLanes()).
#pragma GCC push_options
#pragma GCC target("avx2")
namespace eight {

constexpr int kLanes = 8;
typedef float F __attribute__((vector_size(32)));
typedef std::int32_t I __attribute__((vector_size(32)));
typedef std::uint32_t U __attribute__((vector_size(32)));
using H = __m256i;

// Pixels 0, 1, 4 and 5 (lo), 2, 3, 6 and 7 (hi): AVX2 unpacks each 128-bit half.
[[gnu::always_inline]] inline H UnpackLo(U w) {
    return _mm256_unpacklo_epi8((__m256i)w, _mm256_setzero_si256());
}
[[gnu::always_inline]] inline H UnpackHi(U w) {
    return _mm256_unpackhi_epi8((__m256i)w, _mm256_setzero_si256());
}
[[gnu::always_inline]] inline U Pack(H lo, H hi) {
    return (U)_mm256_packus_epi16(lo, hi);
}
[[gnu::always_inline]] inline H SpreadLo(U both) {
    return _mm256_unpacklo_epi32((__m256i)both, (__m256i)both);
}
[[gnu::always_inline]] inline H SpreadHi(U both) {
    return _mm256_unpackhi_epi32((__m256i)both, (__m256i)both);
}
[[gnu::always_inline]] inline H Set16(std::uint16_t v) {
    return _mm256_set1_epi16(static_cast<short>(v));
}
[[gnu::always_inline]] inline H Add16(H a, H b) {
    return _mm256_add_epi16(a, b);
}
[[gnu::always_inline]] inline H Sub16(H a, H b) {
    return _mm256_sub_epi16(a, b);
}
[[gnu::always_inline]] inline H Mul16(H a, H b) {
    return _mm256_mullo_epi16(a, b);
}
[[gnu::always_inline]] inline H And(H a, H b) {
    return _mm256_and_si256(a, b);
}
[[gnu::always_inline]] inline H Or(H a, H b) {
    return _mm256_or_si256(a, b);
}
[[gnu::always_inline]] inline H Xor(H a, H b) {
    return _mm256_xor_si256(a, b);
}
[[gnu::always_inline]] inline H Shr16By8(H a) {
    return _mm256_srli_epi16(a, 8);
}
[[gnu::always_inline]] inline H MinU16(H a, H b) {
    return _mm256_min_epu16(a, b);
}
[[gnu::always_inline]] inline H AlphaOf(H a) {
    return _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(a, 0xFF), 0xFF);
}
[[gnu::always_inline]] inline H AlphaMask() {
    return _mm256_set1_epi64x(static_cast<long long>(0xFFFF000000000000ull));
}
[[gnu::always_inline]] inline H SelectGreater16(H a, H b, H x, H y) {
    return _mm256_blendv_epi8(y, x, _mm256_cmpgt_epi16(a, b));
}
[[gnu::always_inline]] inline bool AllZero16(H a) {
    return _mm256_testz_si256(a, a) != 0;
}
[[gnu::always_inline]] inline bool AllTrue(I mask) {
    return _mm256_movemask_ps((__m256)mask) == 0xFF;
}
[[gnu::always_inline]] inline U Gather(const std::uint32_t* texels, I index) {
    return (U)_mm256_i32gather_epi32(reinterpret_cast<const int*>(texels), (__m256i)index, 4);
}
// Each lane's texel and the one after it: four 64-bit words per gather, half the
// elements of two 32-bit gathers.
[[gnu::always_inline]] inline void GatherPairs(const std::uint32_t* texels, I index, U& left,
                                               U& right) {
    const auto* base = reinterpret_cast<const long long*>(texels);
    const __m256i i = (__m256i)index;
    const __m256i p0 = _mm256_i32gather_epi64(base, _mm256_castsi256_si128(i), 4); // lanes 0-3
    const __m256i p1 = _mm256_i32gather_epi64(base, _mm256_extracti128_si256(i, 1), 4);
    // Lanes 0, 1, 4, 5 | 2, 3, 6, 7, then back in order.
    const __m256 l = _mm256_shuffle_ps((__m256)p0, (__m256)p1, 0x88);
    const __m256 r = _mm256_shuffle_ps((__m256)p0, (__m256)p1, 0xDD);
    left = (U)_mm256_permute4x64_epi64((__m256i)l, 0xD8);
    right = (U)_mm256_permute4x64_epi64((__m256i)r, 0xD8);
}
#include "render/CpuGatherWindow.h"
[[gnu::always_inline]] inline __m256i FirstLanes(int n) {
    return _mm256_cmpgt_epi32(_mm256_set1_epi32(n), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
}
// n words (1 <= n <= 8) from p; the other lanes read zero (and touch no memory).
[[gnu::always_inline]] inline U Load(const std::uint32_t* p, int n) {
    if (n == kLanes) {
        U v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    return (U)_mm256_maskload_epi32(reinterpret_cast<const int*>(p), FirstLanes(n));
}
// The first n words of v to p.
[[gnu::always_inline]] inline void Store(std::uint32_t* p, U v, int n) {
    if (n == kLanes)
        std::memcpy(p, &v, sizeof v);
    else
        _mm256_maskstore_epi32(reinterpret_cast<int*>(p), FirstLanes(n), (__m256i)v);
}

#include "render/CpuSpanKernels.h"

} // namespace eight
#pragma GCC pop_options

// The sixteen-lane copy, compiled for AVX-512 (foundation and byte/word instructions;
// used where SixteenLanesAvailable()): a sprite row of 9 to 16 pixels is one group. The 16-bit
// channel lanes are in the same order as the eight-lane copy's, four 128-bit quarters
// here instead of two halves.
#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw")
namespace sixteen {

constexpr int kLanes = 16;
typedef float F __attribute__((vector_size(64)));
typedef std::int32_t I __attribute__((vector_size(64)));
typedef std::uint32_t U __attribute__((vector_size(64)));
using H = __m512i;

// Pixels 0, 1, 4, 5, 8, 9, 12 and 13 (lo), the others (hi): the unpacks work on each
// 128-bit quarter, and the pack puts each quarter back.
[[gnu::always_inline]] inline H UnpackLo(U w) {
    return _mm512_unpacklo_epi8((__m512i)w, _mm512_setzero_si512());
}
[[gnu::always_inline]] inline H UnpackHi(U w) {
    return _mm512_unpackhi_epi8((__m512i)w, _mm512_setzero_si512());
}
[[gnu::always_inline]] inline U Pack(H lo, H hi) {
    return (U)_mm512_packus_epi16(lo, hi);
}
// As the 32-bit unpacks would, in GCC's shuffles (GCC 12's unpack intrinsics start from
// an undefined register it then warns of).
[[gnu::always_inline]] inline H SpreadLo(U both) {
    return (H)__builtin_shufflevector(both, both, 0, 0, 1, 1, 4, 4, 5, 5, 8, 8, 9, 9, 12, 12, 13,
                                      13);
}
[[gnu::always_inline]] inline H SpreadHi(U both) {
    return (H)__builtin_shufflevector(both, both, 2, 2, 3, 3, 6, 6, 7, 7, 10, 10, 11, 11, 14, 14,
                                      15, 15);
}
[[gnu::always_inline]] inline H Set16(std::uint16_t v) {
    return _mm512_set1_epi16(static_cast<short>(v));
}
[[gnu::always_inline]] inline H Add16(H a, H b) {
    return _mm512_add_epi16(a, b);
}
[[gnu::always_inline]] inline H Sub16(H a, H b) {
    return _mm512_sub_epi16(a, b);
}
[[gnu::always_inline]] inline H Mul16(H a, H b) {
    return _mm512_mullo_epi16(a, b);
}
[[gnu::always_inline]] inline H And(H a, H b) {
    return _mm512_and_si512(a, b);
}
[[gnu::always_inline]] inline H Or(H a, H b) {
    return _mm512_or_si512(a, b);
}
[[gnu::always_inline]] inline H Xor(H a, H b) {
    return _mm512_xor_si512(a, b);
}
[[gnu::always_inline]] inline H Shr16By8(H a) {
    return _mm512_srli_epi16(a, 8);
}
[[gnu::always_inline]] inline H MinU16(H a, H b) {
    return _mm512_min_epu16(a, b);
}
[[gnu::always_inline]] inline H AlphaOf(H a) {
    return _mm512_shufflehi_epi16(_mm512_shufflelo_epi16(a, 0xFF), 0xFF);
}
[[gnu::always_inline]] inline H AlphaMask() {
    return _mm512_set1_epi64(static_cast<long long>(0xFFFF000000000000ull));
}
[[gnu::always_inline]] inline H SelectGreater16(H a, H b, H x, H y) {
    return _mm512_mask_blend_epi16(_mm512_cmpgt_epi16_mask(a, b), y, x);
}
[[gnu::always_inline]] inline bool AllZero16(H a) {
    return _mm512_test_epi64_mask(a, a) == 0;
}
// The lanes of a comparison are -1 or 0: all true where every sign bit is set.
[[gnu::always_inline]] inline bool AllTrue(I mask) {
    return _mm512_cmplt_epi32_mask((__m512i)mask, _mm512_setzero_si512()) == 0xFFFF;
}
// The gathers start from zero rather than from an undefined register, as above.
[[gnu::always_inline]] inline U Gather(const std::uint32_t* texels, I index) {
    return (U)_mm512_mask_i32gather_epi32(_mm512_setzero_si512(), 0xFFFF, (__m512i)index, texels,
                                          4);
}
// Each lane's texel and the one after it: eight 64-bit words per gather, then the
// words' low halves (left) and high halves (right) taken back in lane order.
[[gnu::always_inline]] inline void GatherPairs(const std::uint32_t* texels, I index, U& left,
                                               U& right) {
    typedef std::int32_t Half __attribute__((vector_size(32)));
    const Half first = __builtin_shufflevector(index, index, 0, 1, 2, 3, 4, 5, 6, 7);
    const Half second = __builtin_shufflevector(index, index, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m512i zero = _mm512_setzero_si512();
    const __m512i p0 = _mm512_mask_i32gather_epi64(zero, 0xFF, (__m256i)first, texels, 4);
    const __m512i p1 = _mm512_mask_i32gather_epi64(zero, 0xFF, (__m256i)second, texels, 4);
    const __m512i even =
        _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    const __m512i odd = _mm512_add_epi32(even, _mm512_set1_epi32(1));
    left = (U)_mm512_permutex2var_epi32(p0, even, p1);
    right = (U)_mm512_permutex2var_epi32(p0, odd, p1);
}
// The first n of the sixteen lanes (1 <= n <= 16).
[[gnu::always_inline]] inline __mmask16 FirstLanes(int n) {
    return static_cast<__mmask16>((1u << n) - 1u);
}
// n words (1 <= n <= 16) from p; the other lanes read zero (and touch no memory).
[[gnu::always_inline]] inline U Load(const std::uint32_t* p, int n) {
    return (U)_mm512_maskz_loadu_epi32(FirstLanes(n), p);
}
// Lane k of v (the masked permute: the plain one starts from an undefined register).
[[gnu::always_inline]] inline std::int32_t LaneAt(I v, int k) {
    return ((I)_mm512_maskz_permutexvar_epi32(0xFFFF, _mm512_set1_epi32(k), (__m512i)v))[0];
}
// Up to 32 texels of one row in two registers, from which any lane picks its own: a
// sprite drawn smaller than its texels reads from a short run of each row, so one row
// of a group is two loads and a permute per pixel's texel instead of a gather.
struct Window {
    __m512i first, second;
};
constexpr std::int32_t kWindowTexels = 32;
// n texels (1 <= n <= 32) from p; the others read zero (and touch no memory).
[[gnu::always_inline]] inline Window LoadWindow(const std::uint32_t* p, std::int32_t n) {
    return {_mm512_maskz_loadu_epi32(FirstLanes(n < kLanes ? n : kLanes), p),
            _mm512_maskz_loadu_epi32(n > kLanes ? FirstLanes(n - kLanes) : 0, p + kLanes)};
}
// Texel `at` (0 <= at < 32) of the window in each lane.
[[gnu::always_inline]] inline U Pick(const Window& w, I at) {
    return (U)_mm512_permutex2var_epi32(w.first, (__m512i)at, w.second);
}
// Each lane's texel `at` of the window and the one after it.
[[gnu::always_inline]] inline void PickPairs(const Window& w, I at, U& left, U& right) {
    left = Pick(w, at);
    right = Pick(w, at + 1);
}
// The first n words of v to p.
[[gnu::always_inline]] inline void Store(std::uint32_t* p, U v, int n) {
    _mm512_mask_storeu_epi32(p, FirstLanes(n), (__m512i)v);
}

#include "render/CpuSpanKernels.h"

} // namespace sixteen
#pragma GCC pop_options
#endif

#pragma GCC diagnostic pop

// The span functions, and the rows functions, of each case in each lane count.
struct Spans {
    using Function = SpanFunction;
    template <int Kind, bool Test, bool Linear, int T> static Function Get(int lanes) {
#if defined(PYRELUME_WIDE_LANES)
        if (lanes == 16) return &sixteen::Span<Kind, Test, Linear, T>;
        if (lanes == 8) return &eight::Span<Kind, Test, Linear, T>;
#endif
        (void)lanes;
        return &four::Span<Kind, Test, Linear, T>;
    }
};
struct Rows {
    using Function = RowsFunction;
    template <int Kind, bool Test, bool Linear, int T> static Function Get(int lanes) {
#if defined(PYRELUME_WIDE_LANES)
        if (lanes == 16) return &sixteen::LevelRows<Kind, Test, Linear, T>;
        if (lanes == 8) return &eight::LevelRows<Kind, Test, Linear, T>;
#endif
        (void)lanes;
        return &four::LevelRows<Kind, Test, Linear, T>;
    }
};

template <class What, int Kind, bool Test, bool Linear>
typename What::Function PickTint(int lanes, int tint) {
    switch (tint) {
    case kWhite:
        return What::template Get<Kind, Test, Linear, kWhite>(lanes);
    case kTimes1:
        return What::template Get<Kind, Test, Linear, kTimes1>(lanes);
    case kTimes2:
        return What::template Get<Kind, Test, Linear, kTimes2>(lanes);
    default:
        return What::template Get<Kind, Test, Linear, kTimes4>(lanes);
    }
}

template <class What, int Kind>
typename What::Function PickTest(int lanes, bool test, bool linear, int tint) {
    if (test)
        return linear ? PickTint<What, Kind, true, true>(lanes, tint)
                      : PickTint<What, Kind, true, false>(lanes, tint);
    return linear ? PickTint<What, Kind, false, true>(lanes, tint)
                  : PickTint<What, Kind, false, false>(lanes, tint);
}

// The function of What for the primitive's case (a sprite case: draw.fastKind >= 0).
template <class What> typename What::Function Choose(const DrawSetup& draw, const Primitive& p) {
    const int lanes = SpanLanes(draw.path);
    const bool test = (draw.fastKind & 4) != 0;
    const int scale = draw.fastKind >> 3;
    const int tint = scale == 1   ? kTimes2
                     : scale == 2 ? kTimes4
                                  : (p.color == 0xFFFFFFFFu ? kWhite : kTimes1);
    switch (draw.fastKind & 3) {
    case 0:
        return PickTest<What, 0>(lanes, test, p.linear, tint);
    case 1:
        return PickTest<What, 1>(lanes, test, p.linear, tint);
    case 2:
        return PickTest<What, 2>(lanes, test, p.linear, tint);
    default:
        return PickTest<What, 3>(lanes, test, p.linear, tint);
    }
}

} // namespace

int SpanLanes(SpanPath path) {
    if (path == SpanPath::Generic) return 0;
#if defined(PYRELUME_WIDE_LANES)
    if (path == SpanPath::Best && WideLanes() && SixteenLanesAvailable()) return 16;
    if ((path == SpanPath::Best || path == SpanPath::Avx2) && WideLanes()) return 8;
#endif
    return 4;
}

SpanFunction ChooseSpan(const DrawSetup& draw, const Primitive& p) {
    if (draw.fastKind < 0 || !p.flat) return &GenericSpan;
    return Choose<Spans>(draw, p);
}

ScaleFunctions ChooseScale(SpanPath path) {
#if defined(PYRELUME_WIDE_LANES)
    if (SpanLanes(path) == 16) return {&sixteen::ScaleAcross, &sixteen::ScaleDown};
    if (SpanLanes(path) == 8) return {&eight::ScaleAcross, &eight::ScaleDown};
#endif
    (void)path;
    return {&four::ScaleAcross, &four::ScaleDown};
}

RowsFunction ChooseRows(const DrawSetup& draw, const Primitive& p) {
    // Unturned: s the same down every column and t along every row, exactly. A picture
    // drawn texel for pixel reads its rows straight (the span function's own case).
    if (draw.fastKind < 0 || !p.flat || p.s.dy != 0.0 || p.t.dx != 0.0 ||
        static_cast<float>(p.s.dx) == 1.0f)
        return nullptr;
    return Choose<Rows>(draw, p);
}

} // namespace pyrelume::cpu
