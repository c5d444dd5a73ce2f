// SinCos: the sine and cosine of a float angle for turning sprites, one at a time or four
// at once with the same bits.
//
// Every drawn particle needs both for its own angle, and the library's sincosf, one call
// per particle, was the largest single cost of turning a frame's sprites into quads. This
// is a short polynomial after a three-part reduction by pi/2 (the Cody-Waite scheme): a
// few multiplies and adds that the four-lane form does for four sprites at once. Both
// forms do the same float operations in the same order (no fused multiply-add), so a
// sprite turned alone and one turned in a group land on the same bits, and
// RotatedQuad (one sprite) and the canvas's run path (many) agree to the vertex.
//
// Accuracy: within about 2^-22 of the true value for every angle (the polynomial's
// error over a quarter turn; tested). Angles beyond kSinCosReducedLimit, infinities and
// NaN go through the double-precision library functions instead, so a huge angle still
// gives a sine rather than noise, and a non-finite one gives NaN.
//
// Relies on: Lanes and <cmath>. Pure functions; safe from any thread.
#pragma once

#include "base/Lanes.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace pyrelume {

// Above this magnitude the reduction's pieces of pi/2 stop multiplying exactly.
inline constexpr float kSinCosReducedLimit = 8192.0f;

namespace sincos_detail {

// pi/2 in three parts: the first two have few enough bits that k times them is exact
// for every quadrant count below the limit, so the reduced angle keeps its accuracy
// near every multiple of pi/2.
inline constexpr float kPio2Hi = 1.5703125f;
inline constexpr float kPio2Mid = 4.837512969970703125e-4f;
inline constexpr float kPio2Lo = 7.54978995489188216e-8f;
inline constexpr float kTwoOverPi = 0.636619772367581343f;
// Adding and subtracting 1.5 x 2^23 rounds to the nearest integer (half to even) and
// leaves that integer in the low bits of the sum.
inline constexpr float kRoundingShift = 12582912.0f;
// Minimax polynomials for sine and cosine over [-pi/4, pi/4].
inline constexpr float kSin1 = -1.6666654611e-1f;
inline constexpr float kSin2 = 8.3321608736e-3f;
inline constexpr float kSin3 = -1.9515295891e-4f;
inline constexpr float kCos1 = 4.166664568298827e-2f;
inline constexpr float kCos2 = -1.388731625493765e-3f;
inline constexpr float kCos3 = 2.443315711809948e-5f;

} // namespace sincos_detail

// The sine and cosine of `angle`.
inline void SinCos(float angle, float& sine, float& cosine) {
    using namespace sincos_detail;
    if (!(std::fabs(angle) <= kSinCosReducedLimit)) {
        sine = static_cast<float>(std::sin(static_cast<double>(angle)));
        cosine = static_cast<float>(std::cos(static_cast<double>(angle)));
        return;
    }
    const float shifted = angle * kTwoOverPi + kRoundingShift;
    const float k = shifted - kRoundingShift;
    std::int32_t quadrant;
    std::memcpy(&quadrant, &shifted, sizeof quadrant);
    const float r = ((angle - k * kPio2Hi) - k * kPio2Mid) - k * kPio2Lo;
    const float z = r * r;
    const float sinR = ((kSin3 * z + kSin2) * z + kSin1) * z * r + r;
    const float cosR = ((kCos3 * z + kCos2) * z + kCos1) * z * z - 0.5f * z + 1.0f;
    const float s = (quadrant & 1) != 0 ? cosR : sinR;
    const float c = (quadrant & 1) != 0 ? sinR : cosR;
    sine = (quadrant & 2) != 0 ? -s : s;
    cosine = ((quadrant + 1) & 2) != 0 ? -c : c;
}

// Four angles at once: lane i of `sine` and `cosine` is what SinCos gives for lane i.
[[gnu::always_inline]] inline void SinCos4(FloatLanes angle, FloatLanes& sine, FloatLanes& cosine) {
    using namespace sincos_detail;
    const FloatLanes shifted = angle * AllLanes(kTwoOverPi) + AllLanes(kRoundingShift);
    const FloatLanes k = shifted - AllLanes(kRoundingShift);
    const IntLanes quadrant = reinterpret_cast<IntLanes>(shifted);
    const FloatLanes r =
        ((angle - k * AllLanes(kPio2Hi)) - k * AllLanes(kPio2Mid)) - k * AllLanes(kPio2Lo);
    const FloatLanes z = r * r;
    const FloatLanes sinR =
        ((AllLanes(kSin3) * z + AllLanes(kSin2)) * z + AllLanes(kSin1)) * z * r + r;
    const FloatLanes cosR =
        ((AllLanes(kCos3) * z + AllLanes(kCos2)) * z + AllLanes(kCos1)) * z * z -
        AllLanes(0.5f) * z + AllLanes(1.0f);
    const IntLanes one = {1, 1, 1, 1};
    const IntLanes two = {2, 2, 2, 2};
    const IntLanes swap = (quadrant & one) != 0;
    const FloatLanes s = swap ? cosR : sinR;
    const FloatLanes c = swap ? sinR : cosR;
    // The sign flips as bit masks: lanes of -0 and NaN keep everything but the sign.
    const IntLanes signBit = {INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN};
    const IntLanes flipS = ((quadrant & two) != 0) & signBit;
    const IntLanes flipC = (((quadrant + one) & two) != 0) & signBit;
    sine = reinterpret_cast<FloatLanes>(reinterpret_cast<IntLanes>(s) ^ flipS);
    cosine = reinterpret_cast<FloatLanes>(reinterpret_cast<IntLanes>(c) ^ flipC);
    // Rare: a lane beyond the reduction's reach (or not a number) takes the single path.
    const IntLanes near =
        (angle <= AllLanes(kSinCosReducedLimit)) & (angle >= AllLanes(-kSinCosReducedLimit));
    if ((near[0] & near[1] & near[2] & near[3]) == 0) {
        for (int i = 0; i < 4; ++i) {
            if (near[i] != 0) continue;
            float si;
            float ci;
            SinCos(angle[i], si, ci);
            sine[i] = si;
            cosine[i] = ci;
        }
    }
}

} // namespace pyrelume
