// The processor rasteriser's set-up: an unturned quad set up as one quad (its own short
// way) gives the very primitive the general set-up of the same four vertices gives.
#include "render/CpuRaster.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace pyrelume::testing {
namespace {

using cpu::ClipLine;
using cpu::DrawSetup;
using cpu::Plane;
using cpu::Primitive;
using cpu::QuadSetUp;
using cpu::Vertex;

constexpr int kTexels = 32;

// A sprite's texture: an opaque diamond on clear texels, so that a draw which leaves
// clear texels out clips by columns, rows and both diagonals.
struct DiamondTexture {
    std::vector<std::uint32_t> texels;
    std::vector<std::uint64_t> shown;
    DiamondTexture() : texels(kTexels * kTexels), shown(kTexels * cpu::ShownWords(kTexels)) {
        for (int y = 0; y < kTexels; ++y)
            for (int x = 0; x < kTexels; ++x)
                texels[y * kTexels + x] =
                    std::abs(x - 17) + std::abs(y - 14) <= 7 ? 0xFFFFFFFFu : 0u;
        cpu::MarkShownTexels(texels.data(), kTexels, 0, kTexels, shown.data());
    }
};

// An additive sprite draw: texture times colour, source alpha onto one.
DrawSetup SpriteDraw(const DiamondTexture& texture, bool linear, bool clip) {
    DrawSetup d;
    d.texture = {texture.texels.data(), kTexels, kTexels, clip ? texture.shown.data() : nullptr, 1};
    d.magLinear = linear;
    d.minLinear = linear;
    d.alphaOp = TopModulate;
    d.alphaArg1 = TaTexture;
    d.alphaArg2 = TaCurrent;
    d.blend = true;
    d.srcBlend = BlendSrcAlpha;
    d.destBlend = BlendOne;
    d.Prepare();
    return d;
}

void ExpectSamePlane(const Plane& quad, const Plane& general, const char* what) {
    EXPECT_EQ(quad.dx, general.dx) << what;
    EXPECT_EQ(quad.dy, general.dy) << what;
    EXPECT_EQ(quad.c, general.c) << what;
}

// Everything the rows and spans read.
void ExpectSamePrimitive(const Primitive& quad, const Primitive& general) {
    EXPECT_EQ(quad.edgeCount, general.edgeCount);
    EXPECT_EQ(quad.minX, general.minX);
    EXPECT_EQ(quad.maxX, general.maxX);
    EXPECT_EQ(quad.minY, general.minY);
    EXPECT_EQ(quad.maxY, general.maxY);
    EXPECT_EQ(quad.rowMinX, general.rowMinX);
    EXPECT_EQ(quad.rowMaxX, general.rowMaxX);
    EXPECT_EQ(quad.linear, general.linear);
    ExpectSamePlane(quad.s, general.s, "s");
    ExpectSamePlane(quad.t, general.t, "t");
    ExpectSamePlane(quad.z, general.z, "z");
    EXPECT_EQ(quad.flat, general.flat);
    EXPECT_EQ(quad.color, general.color);
    EXPECT_EQ(quad.span, general.span);
    ASSERT_EQ(quad.clipCount, general.clipCount);
    for (int k = 0; k < quad.clipCount; ++k) {
        const ClipLine &a = quad.clips[k], &b = general.clips[k];
        EXPECT_EQ(a.across, b.across) << "clip " << k;
        EXPECT_EQ(a.dy, b.dy) << "clip " << k;
        EXPECT_EQ(a.c, b.c) << "clip " << k;
        EXPECT_EQ(a.lo, b.lo) << "clip " << k;
        EXPECT_EQ(a.hi, b.hi) << "clip " << k;
        EXPECT_EQ(a.slope, b.slope) << "clip " << k;
        EXPECT_EQ(a.fromC, b.fromC) << "clip " << k;
        EXPECT_EQ(a.toC, b.toC) << "clip " << k;
    }
}

struct Rectangle {
    const char* name;
    float x0, y0, x1, y1; // opposite corners
    float u0, v0, u1, v1; // their texture coordinates
};

// Corners a (x0, y0) and c (x1, y1) of an unturned quad a-b-c-d, with a-b along the rows
// or down the columns; from c instead of a turns it the other way round.
std::vector<Vertex> Corners(const Rectangle& r, bool rowsFirst, bool fromC, std::uint32_t color) {
    Vertex a{r.x0, r.y0, 0.5f, r.u0, r.v0, color}, c{r.x1, r.y1, 0.5f, r.u1, r.v1, color};
    if (fromC) std::swap(a, c);
    Vertex b = rowsFirst ? Vertex{c.x, a.y, 0.5f, c.u, a.v, color}
                         : Vertex{a.x, c.y, 0.5f, a.u, c.v, color};
    Vertex d = rowsFirst ? Vertex{a.x, c.y, 0.5f, a.u, c.v, color}
                         : Vertex{c.x, a.y, 0.5f, c.u, a.v, color};
    return {a, b, c, d};
}

TEST(CpuRasterSetUp, AnUnturnedQuadGivesTheGeneralSetUpsPrimitive) {
    const DiamondTexture texture;
    const cpu::Target target{nullptr, nullptr, 64, 48};
    const Rectangle rectangles[] = {
        {"fractional corners", 3.3f, 2.7f, 17.6f, 12.2f, 0, 0, 1, 1},
        {"corners on pixel centres", 4, 3, 20, 15, 0, 0, 1, 1},
        {"corners between pixel centres", 3.5f, 2.5f, 19.5f, 14.5f, 0, 0, 1, 1},
        {"a texel a pixel", 8, 8, 40, 40, 0, 0, 1, 1},
        {"a texel a pixel, half a texel off", 8.5f, 7.5f, 40.5f, 39.5f, 0, 0, 1, 1},
        {"mirrored texture", 6.2f, 4.9f, 30.1f, 27.3f, 1, 1, 0, 0},
        {"mirrored across only", 6.2f, 4.9f, 30.1f, 27.3f, 1, 0, 0, 1},
        {"part of the texture", 10.25f, 10.75f, 22.125f, 30.5f, 0.25f, 0.5f, 0.75f, 0.625f},
        {"minified", 2.1f, 2.2f, 10.3f, 10.4f, 0, 0, 1, 1},
        {"tiled past the texture", 5, 5, 45, 40, -2, -2, 3, 3},
        {"off the left and top", -10.3f, -5.2f, 8.6f, 7.1f, 0, 0, 1, 1},
        {"off the right and bottom", 50.2f, 40.7f, 80.1f, 70.3f, 0, 0, 1, 1},
        {"wholly off the target", 70, 10, 90, 20, 0, 0, 1, 1},
        {"ending on the target's edge", 60, 44, 64, 48, 0, 0, 1, 1},
        {"tiny, no pixel centre", 5.2f, 5.2f, 5.8f, 5.8f, 0, 0, 1, 1},
        {"tiny, one pixel centre", 5.9f, 5.9f, 6.1f, 6.1f, 0, 0, 1, 1},
        {"a sub-pixel wide, on a centre", 5, 3, 5 + 1.0f / 256, 9, 0, 0, 1, 1},
        {"a sub-pixel high, below a centre", 3, 7 + 1.0f / 512, 9, 7 + 3.0f / 512, 0, 0, 1, 1},
        {"far off the origin", -900000, -900000, 20.5f, 30.5f, 0, 0, 1, 1},
    };
    std::vector<Rectangle> cases(std::begin(rectangles), std::end(rectangles));
    // Corners at every quarter pixel and a few 1/256 steps around the pixel centres.
    const float steps[] = {0.0f, 1.0f / 256, 0.25f, 0.5f - 1.0f / 256, 0.5f, 0.75f, 1 - 1.0f / 256};
    for (float a : steps)
        for (float c : steps)
            cases.push_back({"sub-pixel corners", 7 + a, 5 + c, 12 + c, 9 + a, 0, 0, 1, 1});

    const std::uint32_t culls[] = {CullNone, CullCw, CullCcw};
    for (const Rectangle& r : cases)
        for (int arrangement = 0; arrangement < 4; ++arrangement)
            for (std::uint32_t cull : culls)
                for (int states = 0; states < 4; ++states) {
                    const bool linear = (states & 1) != 0, clip = (states & 2) != 0;
                    const DrawSetup draw = SpriteDraw(texture, linear, clip);
                    ASSERT_TRUE(draw.clearLeavesTarget);
                    const std::vector<Vertex> v =
                        Corners(r, arrangement % 2 == 0, arrangement >= 2, 0xC0FF8040u);
                    SCOPED_TRACE(std::string(r.name) + " (" + std::to_string(r.x0) + ", " +
                                 std::to_string(r.y0) + ")-(" + std::to_string(r.x1) + ", " +
                                 std::to_string(r.y1) + "), arrangement " +
                                 std::to_string(arrangement) + ", cull " + std::to_string(cull) +
                                 (linear ? ", bilinear" : ", nearest") +
                                 (clip ? ", clear texels left out" : ""));
                    Primitive quad, general;
                    const QuadSetUp set = cpu::SetUpQuad(draw, target, v.data(), cull, quad);
                    const bool generalDrawn =
                        cpu::SetUpPrimitive(draw, target, v.data(), 4, cull, general);
                    ASSERT_NE(set, QuadSetUp::NotOneQuad);
                    ASSERT_EQ(set == QuadSetUp::Drawn, generalDrawn);
                    if (generalDrawn) ExpectSamePrimitive(quad, general);
                }
}

// A quad the short way cannot take as one quad is left to its two triangles, as any
// quad that is not convex or not of one colour is.
TEST(CpuRasterSetUp, AnUnturnedQuadWithoutAreaOrOfTwoColoursIsNotOneQuad) {
    const DiamondTexture texture;
    const cpu::Target target{nullptr, nullptr, 64, 48};
    const DrawSetup draw = SpriteDraw(texture, false, false);
    struct Case {
        const char* name;
        Rectangle r;
        std::uint32_t cColor;
    } cases[] = {
        {"no width", {"", 5, 3, 5, 9, 0, 0, 1, 1}, 0xFFFFFFFFu},
        {"no height in fixed point", {"", 3, 7, 9, 7 + 1.0f / 1024, 0, 0, 1, 1}, 0xFFFFFFFFu},
        {"two colours", {"", 3, 3, 9, 9, 0, 0, 1, 1}, 0xFF00FF00u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Vertex> v = Corners(c.r, true, false, 0xFFFFFFFFu);
        v[2].color = c.cColor;
        Primitive p;
        EXPECT_EQ(cpu::SetUpQuad(draw, target, v.data(), CullNone, p), QuadSetUp::NotOneQuad);
    }
}

} // namespace
} // namespace pyrelume::testing
