// PatternGeometry: where the patterns of a picture lie in its textures, and which
// texture format a picture asks the device for. Pure arithmetic: no device, no
// allocation, testable on its own; Image applies it.
//
// A picture is textureCount textures of textureWidth x textureHeight texels, each cut
// into equal cells (patterns) of patternWidth x patternHeight, read left to right, top
// to bottom, texture after texture. The drawn part of a cell, visibleWidth x
// visibleHeight, is centred in it.
#pragma once

#include "base/Vectors.h"
#include "render/GraphicsLayer.h"

#include <array>
#include <cstdint>
#include <span>

namespace pyrelume {

enum ImageQuality : int { aqLow = 0, aqMedium = 1, aqHigh = 2 };
enum AlphaLevel : int { alNone = 0, alMask = 1, alFull = 2, alExclusive = 3 };

// Which part of which pattern PatternTexCoords is asked for. All zero but the index
// means the pattern's whole visible area.
struct PatternRequest {
    std::int32_t Pattern = 0; // clamped to 0 .. PatternCount - 1
    std::int32_t OffsetX = 0; // added to the visible area's origin, in texels
    std::int32_t OffsetY = 0;
    std::int32_t SourceWidth = 0;  // 0 or less: VisibleWidth
    std::int32_t SourceHeight = 0; // 0 or less: VisibleHeight
    std::uint8_t Flip = 0;         // non-zero: top and bottom trade places
    std::uint8_t Mirror = 0;       // non-zero: left and right trade places
};

struct PatternLayout {
    int textureWidth = 0;
    int textureHeight = 0;
    int textureCount = 0;
    int patternWidth = 0; // 0 or less: the texture's (resolved by ResolvePatternLayout)
    int patternHeight = 0;
    int visibleWidth = 0;
    int visibleHeight = 0;
    int patternCount = 0; // 0 or less: every cell of every texture
    // Worked out by ResolvePatternLayout.
    int patternsPerRow = 0;
    int patternRows = 0;
    int patternsPerTexture = 0;
};

// Gives the sizes of 0 or less the texture's size, then counts the cells (and, when
// patternCount is 0 or less, makes it every cell of every texture). False for a
// rejected geometry: no texels, a pattern larger than the texture or a visible area
// larger than its pattern; the sizes are resolved even then, the counts are not.
bool ResolvePatternLayout(PatternLayout& layout);

// Where pattern request.Pattern (clamped to the patterns there are) lies: the texture
// index and the texture coordinates of its corners, top-left, top-right, bottom-right,
// bottom-left. False when there are no textures or patterns.
bool PatternTexCoords(const PatternLayout& layout, const PatternRequest& request,
                      std::array<Point2, 4>& coords, int& textureIndex);

// The texture formats a picture of this alpha need and quality may get, best first.
std::span<const Format> TextureFormatCandidates(AlphaLevel alpha, ImageQuality quality);

// Whether rows stored with picture code storedCode are copied into a texture of
// picture code textureCode as they are (the same layout, or one that differs only in
// a channel the other leaves unused); otherwise they are converted texel by texel.
bool RowsCopyStraight(int storedCode, int textureCode);

} // namespace pyrelume
