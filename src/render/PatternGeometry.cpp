// PatternGeometry: pattern cells, texture coordinates and the texture format choice.
#include "render/PatternGeometry.h"

#include "archive/ImageRecord.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace pyrelume {

namespace {

using F = Format;

// Candidate texture formats by alpha need and quality, best first.
constexpr std::array<F, 5> NoAlphaLow = {F::R3G3B2, F::R5G6B5, F::X1R5G5B5, F::X4R4G4B4,
                                         F::X8R8G8B8};
// The tables without alpha name five real formats, so no Unknown ends them early.
constexpr std::array<F, 5> NoAlphaMedium = {F::R5G6B5, F::X8R8G8B8, F::X1R5G5B5, F::X4R4G4B4,
                                            F::R3G3B2};
constexpr std::array<F, 5> NoAlphaHigh = {F::X8R8G8B8, F::R5G6B5, F::X1R5G5B5, F::X4R4G4B4,
                                          F::R3G3B2};
// Only four formats fit here; Unknown fills the fifth place and marks the end for
// TextureFormatCandidates.
constexpr std::array<F, 5> Mask = {F::A1R5G5B5, F::A4R4G4B4, F::A8R8G8B8, F::A8R3G3B2, F::Unknown};
constexpr std::array<F, 5> FullLow = {F::A4R4G4B4, F::A8R8G8B8, F::A1R5G5B5, F::A8R3G3B2,
                                      F::Unknown};
constexpr std::array<F, 5> FullMedium = {F::A4R4G4B4, F::A8R8G8B8, F::A8R3G3B2, F::A1R5G5B5,
                                         F::Unknown};
constexpr std::array<F, 5> FullHigh = {F::A8R8G8B8, F::A4R4G4B4, F::A8R3G3B2, F::A1R5G5B5,
                                       F::Unknown};
constexpr std::array<F, 5> Exclusive = {F::A8, F::A8R3G3B2, F::A8R8G8B8, F::A4R4G4B4, F::A1R5G5B5};

// The returned reference is to a table with static storage, so it outlives the call. Mask and
// Exclusive ignore the quality. An alpha value outside the named cases is treated as alFull, and a
// quality other than low or medium as high.
const std::array<F, 5>& CandidateTable(AlphaLevel alpha, ImageQuality quality) {
    switch (alpha) {
    case alNone:
        return quality == aqLow ? NoAlphaLow : quality == aqMedium ? NoAlphaMedium : NoAlphaHigh;
    case alMask:
        return Mask;
    case alExclusive:
        return Exclusive;
    default:
        return quality == aqLow ? FullLow : quality == aqMedium ? FullMedium : FullHigh;
    }
}

// Results above 2147483647 become that value: 65536 x 65536 cells would be 4294967296.
int Clamp32(std::int64_t v) {
    return static_cast<int>(std::min<std::int64_t>(v, std::numeric_limits<std::int32_t>::max()));
}

} // namespace

bool ResolvePatternLayout(PatternLayout& l) {
    const int tw = l.textureWidth;
    const int th = l.textureHeight;
    if (l.patternWidth <= 0) l.patternWidth = tw;
    // An unset visible size takes the texture's size, not the pattern's. With a 256 texel texture
    // and patterns of 64, a visible width of 0 becomes 256 and is then rejected below, so callers
    // with small patterns must set both.
    if (l.visibleWidth <= 0) l.visibleWidth = tw;
    if (l.patternHeight <= 0) l.patternHeight = th;
    if (l.visibleHeight <= 0) l.visibleHeight = th;

    // This runs after the defaults are filled in and guarantees that the divisors below are at
    // least 1.
    if (tw < 1 || th < 1 || l.patternWidth > tw || l.patternHeight > th ||
        l.visibleWidth > l.patternWidth || l.visibleHeight > l.patternHeight)
        return false;

    // Only whole cells count: 256 / 100 gives 2 per row and leaves the last 56 texels unused.
    l.patternsPerRow = tw / l.patternWidth;
    l.patternRows = th / l.patternHeight;
    // Both factors are at most 2^31 - 1; the products are kept in range.
    l.patternsPerTexture = Clamp32(std::int64_t{l.patternsPerRow} * l.patternRows);
    // A positive count is kept as given; otherwise 4 per row x 2 rows x 3 textures gives 24.
    if (l.patternCount <= 0)
        l.patternCount = Clamp32(std::int64_t{l.patternsPerTexture} * l.textureCount);
    return true;
}

bool PatternTexCoords(const PatternLayout& l, const PatternRequest& request,
                      std::array<Point2, 4>& coords, int& textureIndex) {
    // Also keeps the divisions below from dividing by zero and std::clamp from getting an upper
    // bound under its lower one.
    if (l.textureCount < 1 || l.patternCount < 1 || l.patternsPerTexture < 1 ||
        l.patternsPerRow < 1)
        return false;
    const int p = std::clamp(request.Pattern, 0, l.patternCount - 1);
    // Example: a 256 x 128 texture with 64 x 64 patterns has 4 per row and 8 per texture. Pattern
    // 13 is in texture 1 as cell 5, which is column 1, row 1.
    textureIndex = p / l.patternsPerTexture;
    const int q = p % l.patternsPerTexture;
    // An odd margin rounds down, so the extra texel falls on the right or bottom: 64 - 47 = 17
    // gives 8 on the left and 9 on the right.
    const int dx = (l.patternWidth - l.visibleWidth) / 2;
    const int dy = (l.patternHeight - l.visibleHeight) / 2;

    // 64-bit: offsets come from callers and may be anything.
    const std::int64_t left =
        std::int64_t{request.OffsetX} + std::int64_t{q % l.patternsPerRow} * l.patternWidth + dx;
    const std::int64_t top =
        std::int64_t{request.OffsetY} + std::int64_t{q / l.patternsPerRow} * l.patternHeight + dy;
    // Nothing limits the source size to the cell, so a large one reaches into the neighbours or
    // past 1.0.
    const std::int64_t right =
        left + (request.SourceWidth > 0 ? request.SourceWidth : l.visibleWidth);
    const std::int64_t bottom =
        top + (request.SourceHeight > 0 ? request.SourceHeight : l.visibleHeight);

    const double tw = l.textureWidth;
    const double th = l.textureHeight;
    // Continuing the example with a visible width of 48: left is 64 + 8 = 72 and right is 120, so
    // u runs from 0.28125 to 0.46875.
    float uLeft = static_cast<float>(static_cast<double>(left) / tw);
    float uRight = static_cast<float>(static_cast<double>(right) / tw);
    float vTop = static_cast<float>(static_cast<double>(top) / th);
    float vBottom = static_cast<float>(static_cast<double>(bottom) / th);
    // Swapping the values rather than the corners keeps the corner order, so the caller's quad
    // keeps its winding.
    if (request.Mirror != 0) std::swap(uLeft, uRight);
    if (request.Flip != 0) std::swap(vTop, vBottom);
    coords[0] = Point2(uLeft, vTop);
    coords[1] = Point2(uRight, vTop);
    coords[2] = Point2(uRight, vBottom);
    coords[3] = Point2(uLeft, vBottom);
    return true;
}

std::span<const Format> TextureFormatCandidates(AlphaLevel alpha, ImageQuality quality) {
    const std::array<F, 5>& table = CandidateTable(alpha, quality);
    // Cuts the padding off: Mask gives 4 entries. Without an Unknown, find returns the end and all
    // 5 are given.
    const auto end = std::find(table.begin(), table.end(), Format::Unknown);
    return {table.data(), static_cast<std::size_t>(end - table.begin())};
}

// The rule works the same in both directions, and a pair not listed here counts as different.
bool RowsCopyStraight(int storedCode, int textureCode) {
    return storedCode == textureCode || (storedCode == ipcX8R8G8B8 && textureCode == ipcA8R8G8B8) ||
           (storedCode == ipcA8R8G8B8 && textureCode == ipcX8R8G8B8) ||
           (storedCode == ipcX4R4G4B4 && textureCode == ipcA4R4G4B4) ||
           (storedCode == ipcA4R4G4B4 && textureCode == ipcX4R4G4B4);
}

} // namespace pyrelume
