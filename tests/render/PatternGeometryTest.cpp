// Pattern geometry without a device: cells of a layout, texture coordinates of a
// pattern, the texture formats a picture asks for, rows copied as they are.
#include "render/PatternGeometry.h"

#include "archive/ImageRecord.h"

#include <gtest/gtest.h>

#include <vector>

namespace pyrelume {
namespace {

// Only the eight given fields are set. The cells per row, rows and cells per texture keep their
// defaults until ResolvePatternLayout works them out, so a layout from here has to pass through it
// before it can place a pattern.
PatternLayout Layout(int tw, int th, int count, int pw, int ph, int vw, int vh, int patterns) {
    PatternLayout l;
    l.textureWidth = tw;
    l.textureHeight = th;
    l.textureCount = count;
    l.patternWidth = pw;
    l.patternHeight = ph;
    l.visibleWidth = vw;
    l.visibleHeight = vh;
    l.patternCount = patterns;
    return l;
}

TEST(PatternLayoutTest, SizesResolveAndCellsAreCounted) {
    struct Case {
        const char* name;
        PatternLayout given;
        bool accepted;
        // What the layout holds after resolving. One width and one height are compared, so a
        // default taken from the texture is seen on both axes.
        int patternWidth, visibleHeight, perRow, rows, perTexture, count;
    };
    // The grid case divides whole cells: 256 / 64 = 4 per row, 256 / 32 = 8 rows, 32 per texture
    // and 64 over two textures. With 30-texel cells in 100 texels, 3 fit and the last 10 texels
    // stay unused. A refused layout keeps its cell counts at 0, though sizes of 0 are already
    // filled in, as the 64 of the case without texels shows. The huge texture would have 2^32
    // cells, more than an int holds, so the counts stop at 2147483647.
    const Case cases[] = {
        {"sizes of 0 take the texture's", Layout(256, 128, 2, 0, 0, 0, 0, 0), true, 256, 128, 1, 1,
         1, 2},
        {"a grid of cells over two textures", Layout(256, 256, 2, 64, 32, 60, 30, 0), true, 64, 30,
         4, 8, 32, 64},
        {"cells that do not fill the texture", Layout(100, 100, 1, 30, 30, 30, 30, 0), true, 30, 30,
         3, 3, 9, 9},
        {"a pattern count given stays", Layout(256, 256, 1, 64, 64, 64, 64, 5), true, 64, 64, 4, 4,
         16, 5},
        {"a pattern wider than the texture", Layout(64, 64, 1, 65, 64, 64, 64, 0), false, 65, 64, 0,
         0, 0, 0},
        {"a visible area taller than its pattern", Layout(64, 64, 1, 32, 32, 32, 33, 0), false, 32,
         33, 0, 0, 0, 0},
        {"no texels", Layout(0, 64, 1, 0, 0, 0, 0, 0), false, 0, 64, 0, 0, 0, 0},
        {"one-texel cells of a huge texture stay in range", Layout(65536, 65536, 2, 1, 1, 1, 1, 0),
         true, 1, 1, 65536, 65536, 2147483647, 2147483647},
    };
    for (const Case& c : cases) {
        // Resolving writes into its argument, so it works on a copy of the constant case.
        PatternLayout l = c.given;
        EXPECT_EQ(ResolvePatternLayout(l), c.accepted) << c.name;
        EXPECT_EQ(l.patternWidth, c.patternWidth) << c.name;
        EXPECT_EQ(l.visibleHeight, c.visibleHeight) << c.name;
        EXPECT_EQ(l.patternsPerRow, c.perRow) << c.name;
        EXPECT_EQ(l.patternRows, c.rows) << c.name;
        EXPECT_EQ(l.patternsPerTexture, c.perTexture) << c.name;
        EXPECT_EQ(l.patternCount, c.count) << c.name;
    }
}

// A 256 x 128 texture pair of 64 x 64 cells (4 per row, 2 rows, 8 per texture), the
// visible 60 x 40 centred in each cell (2 texels in from the sides, 12 from the top).
TEST(PatternTexCoordsTest, CornersOfAPattern) {
    // The pattern count of 0 resolves to 2 x 8 = 16, which makes 15 the last valid pattern in the
    // cases below.
    PatternLayout l = Layout(256, 128, 2, 64, 64, 60, 40, 0);
    ASSERT_TRUE(ResolvePatternLayout(l));
    struct Case {
        const char* name;
        // In order: the pattern, the x and y of a part within the visible area, its width and
        // height, then flip and mirror. A width and height of 0 take the whole visible area.
        PatternRequest request;
        int texture;
        float left, top, right, bottom; // in texels
    };
    // Pattern 5 is column 1, row 1, so its left edge is 64 + 2 = 66 and its top 64 + 12 = 76.
    // Pattern 9 is cell 9 - 8 = 1 of the second texture, and 99 is held to 15, column 3 of row 1:
    // 3 * 64 + 2 = 194. The offset part starts at 2 + 10 = 12 and 12 + 5 = 17 and ends 20 and 8
    // texels further on. Flipping swaps top and bottom, mirroring swaps left and right.
    const Case cases[] = {
        {"the first pattern", {0, 0, 0, 0, 0, 0, 0}, 0, 2, 12, 62, 52},
        {"the second row", {5, 0, 0, 0, 0, 0, 0}, 0, 66, 76, 126, 116},
        {"the second texture", {9, 0, 0, 0, 0, 0, 0}, 1, 66, 12, 126, 52},
        {"past the last is the last", {99, 0, 0, 0, 0, 0, 0}, 1, 194, 76, 254, 116},
        {"below the first is the first", {-4, 0, 0, 0, 0, 0, 0}, 0, 2, 12, 62, 52},
        {"an offset part", {0, 10, 5, 20, 8, 0, 0}, 0, 12, 17, 32, 25},
        {"flipped", {0, 0, 0, 0, 0, 1, 0}, 0, 2, 52, 62, 12},
        {"mirrored", {0, 0, 0, 0, 0, 0, 1}, 0, 62, 12, 2, 52},
    };
    for (const Case& c : cases) {
        std::array<Point2, 4> uv;
        // Starts at -1 so that an index left unwritten cannot pass for texture 0.
        int texture = -1;
        ASSERT_TRUE(PatternTexCoords(l, c.request, uv, texture)) << c.name;
        EXPECT_EQ(texture, c.texture) << c.name;
        // The corners run clockwise from the top left, so 0 and 2 hold all four edges. Texels
        // become fractions of the whole texture, hence the division by its width and height and
        // not by the cell's.
        EXPECT_FLOAT_EQ(uv[0].x, c.left / 256.0f) << c.name;
        EXPECT_FLOAT_EQ(uv[0].y, c.top / 128.0f) << c.name;
        EXPECT_FLOAT_EQ(uv[2].x, c.right / 256.0f) << c.name;
        EXPECT_FLOAT_EQ(uv[2].y, c.bottom / 128.0f) << c.name;
        // Top-right and bottom-left share their coordinates with the other two.
        EXPECT_EQ(uv[1], Point2(uv[2].x, uv[0].y)) << c.name;
        EXPECT_EQ(uv[3], Point2(uv[0].x, uv[2].y)) << c.name;
    }
}

TEST(PatternTexCoordsTest, NothingWithoutTexturesOrPatterns) {
    std::array<Point2, 4> uv;
    int texture = 0;
    // Having no textures is a valid layout, so resolving accepts it; it is the lookup that has to
    // refuse.
    PatternLayout noTextures = Layout(64, 64, 0, 0, 0, 0, 0, 0);
    ASSERT_TRUE(ResolvePatternLayout(noTextures));
    EXPECT_FALSE(PatternTexCoords(noTextures, {}, uv, texture));
    // Sizes and a pattern count are given, but without the resolved cells per row an index cannot
    // be turned into a place.
    PatternLayout unresolved = Layout(64, 64, 1, 32, 32, 32, 32, 4);
    EXPECT_FALSE(PatternTexCoords(unresolved, {}, uv, texture)) << "cells not counted yet";
}

TEST(TextureFormatCandidatesTest, BestFirstByAlphaNeedAndQuality) {
    struct Case {
        AlphaLevel alpha;
        ImageQuality quality;
        std::vector<Format> formats;
    };
    using F = Format;
    // The order is part of the result, as the first entry is the most wanted. Without alpha the
    // lists hold only formats that have none; with alpha each entry carries it, and plain A8 is
    // offered only for alExclusive. Low and high quality give the same list for alMask.
    const Case cases[] = {
        {alNone, aqLow, {F::R3G3B2, F::R5G6B5, F::X1R5G5B5, F::X4R4G4B4, F::X8R8G8B8}},
        {alNone, aqMedium, {F::R5G6B5, F::X8R8G8B8, F::X1R5G5B5, F::X4R4G4B4, F::R3G3B2}},
        {alNone, aqHigh, {F::X8R8G8B8, F::R5G6B5, F::X1R5G5B5, F::X4R4G4B4, F::R3G3B2}},
        {alMask, aqLow, {F::A1R5G5B5, F::A4R4G4B4, F::A8R8G8B8, F::A8R3G3B2}},
        {alMask, aqHigh, {F::A1R5G5B5, F::A4R4G4B4, F::A8R8G8B8, F::A8R3G3B2}},
        {alFull, aqLow, {F::A4R4G4B4, F::A8R8G8B8, F::A1R5G5B5, F::A8R3G3B2}},
        {alFull, aqMedium, {F::A4R4G4B4, F::A8R8G8B8, F::A8R3G3B2, F::A1R5G5B5}},
        {alFull, aqHigh, {F::A8R8G8B8, F::A4R4G4B4, F::A8R3G3B2, F::A1R5G5B5}},
        {alExclusive, aqLow, {F::A8, F::A8R3G3B2, F::A8R8G8B8, F::A4R4G4B4, F::A1R5G5B5}},
    };
    for (const Case& c : cases) {
        const std::span<const Format> got = TextureFormatCandidates(c.alpha, c.quality);
        // A span has no comparison of its own; as a vector both the length and the order are
        // compared.
        EXPECT_EQ(std::vector<Format>(got.begin(), got.end()), c.formats)
            << "alpha " << c.alpha << " quality " << c.quality;
    }
}

TEST(RowsCopyStraightTest, OnlyTheSameLayoutOrAnUnusedChannelApart) {
    struct Case {
        int stored, texture;
        bool straight;
    };
    // Equal pixel size is not enough: X1R5G5B5 and A1R5G5B5 both take 16 bits and still do not
    // copy straight, while the 4-bit and 8-bit X and A pairs do, in both directions.
    const Case cases[] = {
        {ipcR5G6B5, ipcR5G6B5, true},      {ipcX8R8G8B8, ipcA8R8G8B8, true},
        {ipcA8R8G8B8, ipcX8R8G8B8, true},  {ipcX4R4G4B4, ipcA4R4G4B4, true},
        {ipcA4R4G4B4, ipcX4R4G4B4, true},  {ipcX1R5G5B5, ipcA1R5G5B5, false},
        {ipcR3G3B2, ipcA8R3G3B2, false},   {ipcA8R8G8B8, ipcA4R4G4B4, false},
        {ipcA2R2G2B2, ipcA8R8G8B8, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RowsCopyStraight(c.stored, c.texture), c.straight)
            << ImagePixelCodeName(c.stored) << " -> " << ImagePixelCodeName(c.texture);
}

} // namespace
} // namespace pyrelume
