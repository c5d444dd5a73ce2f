// The drawing layers' blending, stage-0 operations and alpha test (GL and the
// processor layer), read back against values worked out from the fixed-function
// definitions.
#include "GlGraphicsFixture.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace pyrelume::testing {
namespace {

using GlBlendTest = LayerFixture;

// Channels as fractions, nominally 0 to 1. Combine can push them outside that range, and they stay
// unclamped until ToArgb packs them.
struct Rgba {
    double r, g, b, a;
};

// Channel's index counts bytes from the low end of the ARGB word, so 2, 1, 0 and 3 fill r, g, b
// and a in the struct's order. 0x99CC6633 becomes r 0.8, g 0.4, b 0.2, a 0.6.
Rgba FromArgb(std::uint32_t w) {
    return {Channel(w, 2) / 255.0, Channel(w, 1) / 255.0, Channel(w, 0) / 255.0,
            Channel(w, 3) / 255.0};
}

std::uint32_t ToArgb(Rgba c) {
    // Clamps before scaling, as the fixed-function result saturates. Without it a negative
    // difference would wrap in the unsigned cast and spill into the neighbouring channels. A
    // channel at 0.2 - 1.0 = -0.8 packs as 0, and 0.56 packs as 142.8 rounded to 143.
    auto q = [](double v) {
        return static_cast<std::uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0));
    };
    return (q(c.a) << 24) | (q(c.r) << 16) | (q(c.g) << 8) | q(c.b);
}

// A blend factor as the fixed-function device defines it.
Rgba Factor(std::uint32_t blend, Rgba s, Rgba d) {
    switch (blend) {
    case BlendZero:
        return {0, 0, 0, 0};
    case BlendOne:
        return {1, 1, 1, 1};
    // The colour factors carry alpha in their fourth component, so the alpha channel is scaled by
    // alpha: a source alpha of 0.6 gives 0.36.
    case BlendSrcColor:
        return s;
    case BlendInvSrcColor:
        return {1 - s.r, 1 - s.g, 1 - s.b, 1 - s.a};
    case BlendSrcAlpha:
        return {s.a, s.a, s.a, s.a};
    case BlendInvSrcAlpha:
        return {1 - s.a, 1 - s.a, 1 - s.a, 1 - s.a};
    case BlendDestAlpha:
        return {d.a, d.a, d.a, d.a};
    case BlendInvDestAlpha:
        return {1 - d.a, 1 - d.a, 1 - d.a, 1 - d.a};
    case BlendDestColor:
        return d;
    case BlendInvDestColor:
        return {1 - d.r, 1 - d.g, 1 - d.b, 1 - d.a};
    default: { // saturated source alpha
        // Source alpha is capped by the room left in the destination's alpha, and the alpha
        // channel itself keeps a factor of 1. With source alpha 153 and destination alpha 179, f
        // is 76/255, so a source red of 204 scales to about 61 while alpha stays 153.
        const double f = std::min(s.a, 1 - d.a);
        return {f, f, f, 1};
    }
    }
}

// Works on one channel, s and d being the colours and fs and fd their factors. The result may
// leave the 0 to 1 range. An op not listed is treated as add.
double Combine(std::uint32_t op, double s, double fs, double d, double fd) {
    switch (op) {
    case BlendOpSubtract:
        return s * fs - d * fd;
    case BlendOpRevSubtract:
        return d * fd - s * fs;
    // Min and max ignore both factors. That is why the max case below can pair two zero factors
    // and still expect the larger channels, 0xB3CC99FF, where applying the factors would give 0.
    case BlendOpMin:
        return std::min(s, d);
    case BlendOpMax:
        return std::max(s, d);
    default:
        return s * fs + d * fd;
    }
}

// Predicts the packed pixel for one blend. Both factors are worked out from the unblended colours,
// and rounding happens once, at the end. For source alpha over inverse source alpha, red is 0.8 *
// 0.6 + 0.2 * 0.4 = 0.56, or 143.
std::uint32_t ExpectedBlend(std::uint32_t src, std::uint32_t dst, std::uint32_t op,
                            std::uint32_t source, std::uint32_t dest) {
    const Rgba s = FromArgb(source);
    const Rgba d = FromArgb(dest);
    const Rgba fs = Factor(src, s, d);
    const Rgba fd = Factor(dst, s, d);
    // Alpha goes through the same operation and factor pair as the colour channels; there is no
    // separate alpha blend.
    return ToArgb({Combine(op, s.r, fs.r, d.r, fd.r), Combine(op, s.g, fs.g, d.g, fd.g),
                   Combine(op, s.b, fs.b, d.b, fd.b), Combine(op, s.a, fs.a, d.a, fd.a)});
}

// Every factor as source and as destination, every operation, and the saturated
// source alpha where the destination's alpha is what limits it. All cases go into one
// frame, one pixel column each, over the same destination colour.
TEST_P(GlBlendTest, FactorAndOperationPairsMatchTheirDefinitions) {
    struct Case {
        std::uint32_t src, dst, op;
    };
    const Case cases[] = {
        {BlendZero, BlendOne, BlendOpAdd},
        {BlendOne, BlendZero, BlendOpAdd},
        {BlendSrcColor, BlendZero, BlendOpAdd},
        {BlendInvSrcColor, BlendZero, BlendOpAdd},
        {BlendSrcAlpha, BlendInvSrcAlpha, BlendOpAdd},
        {BlendInvSrcAlpha, BlendSrcAlpha, BlendOpAdd},
        {BlendDestAlpha, BlendZero, BlendOpAdd},
        {BlendInvDestAlpha, BlendDestColor, BlendOpAdd},
        {BlendDestColor, BlendInvDestColor, BlendOpAdd},
        {BlendSrcAlphaSat, BlendZero, BlendOpAdd},
        {BlendSrcAlpha, BlendOne, BlendOpAdd},
        {BlendOne, BlendOne, BlendOpSubtract},
        {BlendOne, BlendSrcAlpha, BlendOpRevSubtract},
        {BlendOne, BlendOne, BlendOpMin},
        {BlendZero, BlendZero, BlendOpMax},
        {BlendSrcColor, BlendInvDestAlpha, BlendOpRevSubtract},
    };
    static_assert(std::size(cases) <= kWidth);
    const std::uint32_t source = 0x99CC6633u; // alpha 0.6
    const std::uint32_t dest = 0xB33399FFu;   // alpha 0.7: saturated alpha is 0.3, not 0.6
    const std::uint32_t white = 0xFFFFFFFFu;
    ASSERT_TRUE(gl->SetTexture(0, MakeTexture(Format::A8R8G8B8, 1, 1, &white)));
    gl->SetTextureStageState(0, TextureStageState::AlphaOp, TopModulate);
    ASSERT_TRUE(gl->Clear(ClearTarget, dest, 1.0f, 0));
    ASSERT_TRUE(gl->SetRenderState(RenderState::AlphaBlendEnable, 1));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        ASSERT_TRUE(gl->SetRenderState(RenderState::SrcBlend, cases[i].src));
        ASSERT_TRUE(gl->SetRenderState(RenderState::DestBlend, cases[i].dst));
        ASSERT_TRUE(gl->SetRenderState(RenderState::BlendOp, cases[i].op));
        const float x = static_cast<float>(i);
        ASSERT_TRUE(DrawQuad(x, 0, x + 1, 1, source));
    }
    ReadFrame();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::uint32_t expected =
            ExpectedBlend(cases[i].src, cases[i].dst, cases[i].op, source, dest);
        EXPECT_TRUE(NearColor(Pixel(static_cast<int>(i), 0), expected))
            << "case " << i << ": src " << cases[i].src << " dst " << cases[i].dst << " op "
            << cases[i].op;
    }
    // Untouched pixels keep the destination.
    EXPECT_EQ(Pixel(0, 1), dest);
}

TEST_P(GlBlendTest, SaturatedSourceAlphaAlsoWorksAsDestinationFactor) {
    const std::uint32_t white = 0xFFFFFFFFu;
    ASSERT_TRUE(gl->SetTexture(0, MakeTexture(Format::A8R8G8B8, 1, 1, &white)));
    gl->SetTextureStageState(0, TextureStageState::AlphaOp, TopModulate);
    const std::uint32_t source = 0x99CC6633u;
    const std::uint32_t dest = 0xB33399FFu;
    ASSERT_TRUE(gl->Clear(ClearTarget, dest, 1.0f, 0));
    gl->SetRenderState(RenderState::AlphaBlendEnable, 1);
    gl->SetRenderState(RenderState::SrcBlend, BlendZero);
    gl->SetRenderState(RenderState::DestBlend, BlendSrcAlphaSat);
    ASSERT_TRUE(DrawQuad(0, 0, 1, 1, source));
    ReadFrame();
    EXPECT_TRUE(NearColor(Pixel(0, 0),
                          ExpectedBlend(BlendZero, BlendSrcAlphaSat, BlendOpAdd, source, dest)));
}

TEST_P(GlBlendTest, BlendingOffReplacesThePixel) {
    const std::uint32_t texel = 0x20112233u;
    ASSERT_TRUE(gl->SetTexture(0, MakeTexture(Format::A8R8G8B8, 1, 1, &texel)));
    SelectTexture();
    ASSERT_TRUE(gl->Clear(ClearTarget, 0xFFFFFFFFu, 1.0f, 0));
    gl->SetRenderState(RenderState::SrcBlend, BlendSrcAlpha);
    gl->SetRenderState(RenderState::DestBlend, BlendInvSrcAlpha);
    gl->SetRenderState(RenderState::AlphaBlendEnable, 0);
    ASSERT_TRUE(DrawQuad(0, 0, 1, 1, 0xFFFFFFFFu));
    ReadFrame();
    EXPECT_EQ(Pixel(0, 0), texel);
}

// Stage 0 with texel T and vertex colour V, blending off, so the pixel is the stage's
// output. T = (a 255, r 128, g 64, b 255), V = (a 128, r 192, g 128, b 64).
TEST_P(GlBlendTest, StageZeroColourAndAlphaOperations) {
    struct Case {
        const char* name;
        std::uint32_t colorOp, colorArg2, alphaOp;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {"modulate", TopModulate, TaDiffuse, TopModulate, 0x80602040u},
        {"modulate 2x", TopModulate2x, TaDiffuse, TopModulate, 0x80C14080u},
        {"modulate 4x saturates", TopModulate4x, TaDiffuse, TopModulate, 0x80FF80FFu},
        {"select texture", TopSelectArg1, TaDiffuse, TopModulate, 0x808040FFu},
        {"select diffuse", TopSelectArg2, TaDiffuse, TopSelectArg2, 0x80C08040u},
        {"add saturates", TopAdd, TaDiffuse, TopSelectArg1, 0xFFFFC0FFu},
        {"multiply-add", TopMultiplyAdd, TaDiffuse, TopModulate, 0x80FFA080u},
        {"modulate 2x alpha", TopModulate, TaDiffuse, TopModulate2x, 0xFF602040u},
        // dot((T - 0.5), (F - 0.5)) x 4 with F = 0xBBFFBBFF, to every channel, alpha too.
        {"dot3 with the texture factor", TopDotProduct3, TaTFactor, TopModulate, 0xC5C5C5C5u},
        {"modulate with the texture factor", TopModulate, TaTFactor, TopModulate, 0x80802FFFu},
    };
    static_assert(std::size(cases) <= kWidth);
    const std::uint32_t texel = 0xFF8040FFu;
    const std::uint32_t vertex = 0x80C08040u;
    ASSERT_TRUE(gl->SetTexture(0, MakeTexture(Format::A8R8G8B8, 1, 1, &texel)));
    ASSERT_TRUE(gl->SetRenderState(RenderState::TextureFactor, 0xBBFFBBFFu));
    ASSERT_TRUE(gl->Clear(ClearTarget, 0, 1.0f, 0));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        gl->SetTextureStageState(0, TextureStageState::ColorOp, cases[i].colorOp);
        gl->SetTextureStageState(0, TextureStageState::ColorArg1, TaTexture);
        gl->SetTextureStageState(0, TextureStageState::ColorArg2, cases[i].colorArg2);
        gl->SetTextureStageState(0, TextureStageState::AlphaOp, cases[i].alphaOp);
        gl->SetTextureStageState(0, TextureStageState::AlphaArg1, TaTexture);
        gl->SetTextureStageState(0, TextureStageState::AlphaArg2, TaDiffuse);
        const float x = static_cast<float>(i);
        ASSERT_TRUE(DrawQuad(x, 0, x + 1, 1, vertex));
    }
    ReadFrame();
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_TRUE(NearColor(Pixel(static_cast<int>(i), 0), cases[i].expected)) << cases[i].name;
}

// Blending off makes a discarded fragment visible: the clear colour stays.
TEST_P(GlBlendTest, AlphaTestDiscardsByCompareAndReference) {
    struct Case {
        std::uint32_t func, ref, texelAlpha;
        bool drawn;
    };
    const Case cases[] = {
        {CmpGreaterEqual, 1, 0, false}, // the canvas's test: alpha below 1/255 is dropped
        {CmpGreaterEqual, 1, 1, true},     {CmpGreaterEqual, 128, 127, false},
        {CmpGreaterEqual, 128, 128, true}, {CmpLess, 128, 127, true},
        {CmpLess, 128, 128, false},        {CmpEqual, 77, 77, true},
        {CmpNotEqual, 77, 77, false},      {CmpNever, 0, 255, false},
        {CmpAlways, 255, 0, true},
    };
    static_assert(std::size(cases) <= kWidth);
    SelectTexture();
    ASSERT_TRUE(gl->Clear(ClearTarget, 0xFF0000FFu, 1.0f, 0));
    ASSERT_TRUE(gl->SetRenderState(RenderState::AlphaTestEnable, 1));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::uint32_t texel = (cases[i].texelAlpha << 24) | 0x00FF0000u;
        ASSERT_TRUE(gl->SetTexture(0, MakeTexture(Format::A8R8G8B8, 1, 1, &texel)));
        gl->SetRenderState(RenderState::AlphaFunc, cases[i].func);
        gl->SetRenderState(RenderState::AlphaRef, cases[i].ref);
        const float x = static_cast<float>(i);
        ASSERT_TRUE(DrawQuad(x, 0, x + 1, 1, 0xFFFFFFFFu));
    }
    // With the test off the same texel is drawn.
    gl->SetRenderState(RenderState::AlphaTestEnable, 0);
    gl->SetRenderState(RenderState::AlphaFunc, CmpNever);
    ASSERT_TRUE(DrawQuad(0, 1, 1, 2, 0xFFFFFFFFu));
    ReadFrame();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const bool drawn = (Pixel(static_cast<int>(i), 0) & 0x00FFFFFFu) == 0x00FF0000u;
        EXPECT_EQ(drawn, cases[i].drawn) << "case " << i;
    }
    EXPECT_EQ(Pixel(0, 1) & 0x00FFFFFFu, 0x00FF0000u);
}

// The alpha test sees the stage's alpha (texture times vertex), not the texel's: an
// opaque texel under a vertex alpha of 0 is dropped, a clear texel under alpha 255 too.
TEST_P(GlBlendTest, AlphaTestComparesTheTintedAlpha) {
    const std::uint32_t texels[2] = {0xFF00FF00u, 0x0100FF00u};
    ASSERT_TRUE(gl->SetTexture(0, MakeTexture(Format::A8R8G8B8, 2, 1, texels)));
    gl->SetTextureStageState(0, TextureStageState::AlphaOp, TopModulate);
    ASSERT_TRUE(gl->Clear(ClearTarget, 0xFF800000u, 1.0f, 0));
    gl->SetRenderState(RenderState::AlphaTestEnable, 1);
    gl->SetRenderState(RenderState::AlphaFunc, CmpGreaterEqual);
    gl->SetRenderState(RenderState::AlphaRef, 1);
    ASSERT_TRUE(DrawQuad(0, 0, 2, 1, 0x00FFFFFFu)); // alpha 0: both dropped
    ASSERT_TRUE(DrawQuad(0, 1, 2, 2, 0xFFFFFFFFu)); // the opaque texel only
    ReadFrame();
    EXPECT_EQ(Pixel(0, 0), 0xFF800000u);
    EXPECT_EQ(Pixel(1, 0), 0xFF800000u);
    EXPECT_EQ(Pixel(0, 1) & 0x00FFFFFFu, 0x0000FF00u);
    EXPECT_EQ(Pixel(1, 1) & 0x00FFFFFFu, 0x0000FF00u) << "alpha 1 of 255 passes";
}

// Ordinary alpha blending with the alpha test on, as the canvas draws its pictures: a
// texel of alpha 0 leaves the pixel, alpha 255 with a white vertex replaces it.
TEST_P(GlBlendTest, AlphaBlendWithAlphaTestLeavesOrReplaces) {
    const std::uint32_t texels[2] = {0x0000FF00u, 0xFF00FF00u};
    ASSERT_TRUE(gl->SetTexture(0, MakeTexture(Format::A8R8G8B8, 2, 1, texels)));
    gl->SetTextureStageState(0, TextureStageState::AlphaOp, TopModulate);
    ASSERT_TRUE(gl->Clear(ClearTarget, 0xFF800000u, 1.0f, 0));
    gl->SetRenderState(RenderState::AlphaBlendEnable, 1);
    gl->SetRenderState(RenderState::SrcBlend, BlendSrcAlpha);
    gl->SetRenderState(RenderState::DestBlend, BlendInvSrcAlpha);
    gl->SetRenderState(RenderState::AlphaTestEnable, 1);
    gl->SetRenderState(RenderState::AlphaFunc, CmpGreaterEqual);
    gl->SetRenderState(RenderState::AlphaRef, 1);
    ASSERT_TRUE(DrawQuad(0, 0, 2, 1, 0xFFFFFFFFu));
    ReadFrame();
    EXPECT_EQ(Pixel(0, 0), 0xFF800000u);
    EXPECT_EQ(Pixel(1, 0) & 0x00FFFFFFu, 0x0000FF00u);
}

INSTANTIATE_TEST_SUITE_P(Layers, GlBlendTest, ::testing::ValuesIn(DrawingLayers()), LayerTestName);

} // namespace
} // namespace pyrelume::testing
