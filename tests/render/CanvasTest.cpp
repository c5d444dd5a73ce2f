// Sprite canvas through the recording graphics layer: batches, vertices, states per
// effect value, the state reset of each frame, VertexCache, and device loss and reset.
#include "ImageTestSupport.h"

#include "render/Image.h"
#include "render/RecordingGraphics.h"
#include "render/RenderDevice.h"
#include "render/SpriteCanvas.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <numbers>
#include <vector>

namespace pyrelume {
namespace {

using Draw = RecordingGraphics::DrawRecord;

// Tests fill this by position, so the order of the members matters: {64, 64, 1, 32, 32, 30, 28} is
// one 64 x 64 texture with cells of 32 x 32 showing 30 x 28 each. A plain {} gives one 64 x 64
// texture of four 32 x 32 patterns with no margin.
struct PictureShape {
    int textureWidth = 64;
    int textureHeight = 64;
    int textureCount = 1;
    int patternWidth = 32;
    int patternHeight = 32;
    int visibleWidth = 0; // 0: the pattern size
    int visibleHeight = 0;
    int patternCount = 0; // 0: every cell of every texture
};

// Each test gets a fresh recorder, device and canvas. Most draw through DrawsOf and then read the
// recorded draws. The tests that need another canvas, or other settings before initialisation,
// first finalise the device and detach this one.
class CanvasTest : public ::testing::Test {
protected:
    // The canvas joins the device before Initialize, because that call is what makes the canvas
    // build its buffers. Settings that are fixed once initialised, such as VertexCache, already
    // have their defaults by the time a test body runs.
    void SetUp() override {
        canvas.SetPublisher(&device);
        ASSERT_TRUE(device.Initialize());
        ASSERT_TRUE(canvas.Initialized());
    }

    // The picture stays owned by the pictures vector. The pointer handed back survives later
    // calls, since growing the vector moves the unique_ptrs and not the images, but it ends with
    // pictures.clear().
    Image* MakePicture(const PictureShape& shape) {
        auto image = std::make_unique<Image>(&device);
        image->SetMipMapping(false);
        image->SetTextureWidth(shape.textureWidth);
        image->SetTextureHeight(shape.textureHeight);
        image->SetTextureCount(shape.textureCount);
        image->SetPatternSize(shape.patternWidth, shape.patternHeight);
        image->SetVisibleSize(shape.visibleWidth > 0 ? shape.visibleWidth : shape.patternWidth,
                              shape.visibleHeight > 0 ? shape.visibleHeight : shape.patternHeight);
        image->SetPatternCount(shape.patternCount);
        image->InitializeTextures();
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value. A picture that is not ready fails the test but is still handed back.
        EXPECT_EQ(image->TextureState(), tsReady);
        pictures.push_back(std::move(image));
        return pictures.back().get();
    }

    // One frame as the show draws it: clear, begin, draws, end of scene (which flushes).
    void Frame(const std::function<void()>& draws) {
        // The handler holds the caller's function by reference, so it is good only for the Render
        // call below. A test that calls Render itself installs its own OnRender first.
        device.OnRender = [&](RenderDevice&) { draws(); };
        ASSERT_TRUE(device.Render(0, true));
    }

    // The draws of one frame, from a clean record.
    std::vector<Draw> DrawsOf(const std::function<void()>& draws) {
        // Clearing comes first so that index 0 is the first draw of this frame. The result is a
        // copy, so a test can run further frames and still compare the earlier draws.
        graphics.ClearRecords();
        Frame(draws);
        return graphics.draws;
    }

    // Members are destroyed from the last to the first: pictures, then the canvas, then the device
    // they were made with, and the recorder at the end. Keep this order when adding members, as
    // the device is built on a reference to the recorder.
    RecordingGraphics graphics;
    RenderDevice device{graphics};
    SpriteCanvas canvas;
    std::vector<std::unique_ptr<Image>> pictures;
};

// ---------------------------------------------------------------------------
// Batches
// ---------------------------------------------------------------------------

TEST_F(CanvasTest, QuadsOfOnePictureShareABatchUntilTheIndicesRunOut) {
    Image* picture = MakePicture({});
    const auto draws = DrawsOf([&] {
        // One quad more than a batch takes. The default VertexCache is 4096, and the index buffer
        // has as many indices as the vertex buffer has vertices. At 6 indices a quad that is 4096
        // / 6 = 682 whole quads, long before the vertices run out at 1024.
        for (int i = 0; i < 683; ++i)
            canvas.DrawImage(picture, 0, i, 0, EffectAlphaBlend);
    });
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].primitiveCount, 682 * 2);
    EXPECT_EQ(draws[0].numVertices, 682 * 4);
    EXPECT_EQ(draws[0].type, PrimitiveType::TriangleList);
    EXPECT_EQ(draws[0].baseVertex, 0);
    EXPECT_EQ(draws[0].minIndex, 0);
    EXPECT_EQ(draws[0].startIndex, 0);
    EXPECT_EQ(draws[1].primitiveCount, 2);
    EXPECT_EQ(draws[1].numVertices, 4);
    // The second batch starts at vertex 0 again with the 683rd quad.
    EXPECT_FLOAT_EQ(draws[1].vertices[0].x, 682 - 0.5f);
}

TEST_F(CanvasTest, AChangeOfPictureTextureOrEffectStartsANewBatch) {
    Image* a = MakePicture({});
    Image* b = MakePicture({});
    // Two textures of one 32 x 32 pattern each: pattern 1 lies on texture 1.
    Image* twoTextures = MakePicture({32, 32, 2, 32, 32});

    // Both pictures have the same shape and the same effect, so only the texture tells their quads
    // apart. Alternating them costs one draw call per quad.
    auto alternating = DrawsOf([&] {
        for (int i = 0; i < 6; ++i)
            canvas.DrawImage(i % 2 ? b : a, 0, 0, 0, EffectAlphaBlend);
    });
    ASSERT_EQ(alternating.size(), 6u);
    for (std::size_t i = 0; i < alternating.size(); ++i) {
        EXPECT_EQ(alternating[i].primitiveCount, 2);
        EXPECT_EQ(alternating[i].texture, (i % 2 ? b : a)->TextureAt(0));
    }

    auto textures = DrawsOf([&] {
        canvas.DrawImage(twoTextures, 0, 0, 0, EffectAlphaBlend);
        canvas.DrawImage(twoTextures, 0, 0, 0, EffectAlphaBlend);
        canvas.DrawImage(twoTextures, 1, 0, 0, EffectAlphaBlend);
    });
    ASSERT_EQ(textures.size(), 2u);
    EXPECT_EQ(textures[0].primitiveCount, 4);
    EXPECT_EQ(textures[0].texture, twoTextures->TextureAt(0));
    EXPECT_EQ(textures[1].texture, twoTextures->TextureAt(1));

    // Quads are never sorted or merged across a change: the last draw uses the first one's effect
    // again but gets a batch of its own. Four quads thus make three draws of 2, 4 and 2 triangles,
    // and the order of drawing is kept.
    auto effects = DrawsOf([&] {
        canvas.DrawImage(a, 0, 0, 0, EffectAlphaBlend);
        canvas.DrawImage(a, 0, 0, 0, MakeEffect(4, 1, 0));
        canvas.DrawImage(a, 0, 0, 0, MakeEffect(4, 1, 0));
        canvas.DrawImage(a, 0, 0, 0, EffectAlphaBlend);
    });
    ASSERT_EQ(effects.size(), 3u);
    EXPECT_EQ(effects[0].renderStates.at(RenderState::DestBlend), BlendInvSrcAlpha);
    EXPECT_EQ(effects[1].renderStates.at(RenderState::DestBlend), BlendOne);
    EXPECT_EQ(effects[1].primitiveCount, 4);
    EXPECT_EQ(effects[2].renderStates.at(RenderState::DestBlend), BlendInvSrcAlpha);
}

TEST_F(CanvasTest, EachSceneEndSubmitsItsOwnBatch) {
    Image* picture = MakePicture({});
    EXPECT_TRUE(DrawsOf([] {}).empty()) << "a frame without draws submits nothing";

    graphics.ClearRecords();
    Frame([&] { canvas.DrawImage(picture, 0, 0, 0, EffectAlphaBlend); });
    EXPECT_EQ(graphics.DrawCallCount(), 1);
    // The end of the scene has flushed the batch, so no quad is carried over into the next frame.
    EXPECT_EQ(canvas.BatchVertexCount(), 0);
    Frame([&] {
        canvas.DrawImage(picture, 0, 0, 0, EffectAlphaBlend);
        canvas.DrawImage(picture, 0, 0, 0, EffectAlphaBlend);
    });
    // The records were not cleared between the two frames, so they add up here: draws[0] belongs
    // to the first frame and draws[1], with its two quads, to the second.
    ASSERT_EQ(graphics.DrawCallCount(), 2);
    EXPECT_EQ(graphics.draws[1].primitiveCount, 4);
}

// ---------------------------------------------------------------------------
// Vertices and indices
// ---------------------------------------------------------------------------

TEST_F(CanvasTest, DrawImageWritesTheVisiblePartAtItsTopLeftCorner) {
    // Cells of 32 x 32 with a visible 30 x 28 centred in them: offsets 1 and 2 texels.
    Image* picture = MakePicture({64, 64, 1, 32, 32, 30, 28});
    const auto draws = DrawsOf([&] { canvas.DrawImage(picture, 3, 10, 20, EffectAlphaBlend); });
    ASSERT_EQ(draws.size(), 1u);
    ASSERT_EQ(draws[0].vertices.size(), 4u);
    // Pattern 3 is the second cell of the second row: texels (33..63, 34..62).
    struct Expected {
        float x, y, u, v;
    };
    // Corners run clockwise from the top left. Each position lies half a pixel up and left of the
    // one asked for, which lines texels up with pixels in Direct3D 9 screen coordinates: x goes
    // from 10 - 0.5 = 9.5 to 10 + 30 - 0.5 = 39.5, and y from 19.5 to 20 + 28 - 0.5 = 47.5.
    const Expected expected[4] = {
        {9.5f, 19.5f, 33 / 64.0f, 34 / 64.0f},
        {39.5f, 19.5f, 63 / 64.0f, 34 / 64.0f},
        {39.5f, 47.5f, 63 / 64.0f, 62 / 64.0f},
        {9.5f, 47.5f, 33 / 64.0f, 62 / 64.0f},
    };
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const ScreenVertex& v = draws[0].vertices[i];
        EXPECT_FLOAT_EQ(v.x, expected[i].x);
        EXPECT_FLOAT_EQ(v.y, expected[i].y);
        EXPECT_FLOAT_EQ(v.z, 0.0f);
        EXPECT_FLOAT_EQ(v.rhw, 1.0f);
        // DrawImage takes no colour; its vertices are opaque white, which leaves the texture's own
        // colours as they are when the stage modulates.
        EXPECT_EQ(v.color, 0xFFFFFFFFu);
        EXPECT_FLOAT_EQ(v.u, expected[i].u);
        EXPECT_FLOAT_EQ(v.v, expected[i].v);
    }
}

// With corners numbered clockwise from the top left, quad q uses 4q + 0, 1, 3 and 4q + 1, 2, 3.
// The shared diagonal runs from the top right to the bottom left corner.
TEST_F(CanvasTest, QuadsAreTwoTrianglesSharingTheirDiagonal) {
    Image* picture = MakePicture({});
    const auto draws = DrawsOf([&] {
        for (int i = 0; i < 3; ++i)
            canvas.DrawImage(picture, 0, 0, 0, EffectAlphaBlend);
    });
    ASSERT_EQ(draws.size(), 1u);
    const std::vector<std::uint16_t> expected = {0, 1, 3, 1, 2, 3,  4, 5,  7,
                                                 5, 6, 7, 8, 9, 11, 9, 10, 11};
    EXPECT_EQ(draws[0].indices, expected);
}

// DrawImageRotated places a pattern by its centre and DrawImage by its top left corner, so a
// visible part of 30 x 20 centred on (100, 50) matches a plain draw at (85, 40). Picture and
// effect are the same, so both quads land in one batch: vertices 0 to 3 are the rotated one, 4 to
// 7 the plain one.
TEST_F(CanvasTest, RotatedQuadAtAngleZeroCoversTheSamePixelsAsDrawImage) {
    Image* picture = MakePicture({64, 64, 1, 32, 32, 30, 20});
    const auto draws = DrawsOf([&] {
        canvas.DrawImageRotated(picture, 0xFFFFFFFF, 100, 50, 0.0, 1.0, 0, EffectAlphaBlend);
        canvas.DrawImage(picture, 0, 100 - 15, 50 - 10, EffectAlphaBlend);
    });
    ASSERT_EQ(draws.size(), 1u);
    ASSERT_EQ(draws[0].vertices.size(), 8u);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const ScreenVertex& r = draws[0].vertices[i];
        const ScreenVertex& d = draws[0].vertices[i + 4];
        EXPECT_FLOAT_EQ(r.x, d.x);
        EXPECT_FLOAT_EQ(r.y, d.y);
        EXPECT_FLOAT_EQ(r.u, d.u);
        EXPECT_FLOAT_EQ(r.v, d.v);
    }
}

// Rotation and scale act on the corner's offset from the centre, with y pointing down. The top
// left offset (-15, -10) turned by a quarter becomes (10, -15), which puts that corner at (110,
// 35). The half-pixel shift comes after the turn, so it is the same for every corner.
TEST_F(CanvasTest, RotatedQuadTurnsClockwiseAndScalesAboutItsCentre) {
    Image* picture = MakePicture({64, 64, 1, 32, 32, 30, 20}); // VW 30, VH 20
    const auto draws = DrawsOf([&] {
        canvas.DrawImageRotated(picture, 0xFFFFFFFF, 100, 50, std::numbers::pi / 2, 1.0, 0,
                                EffectAlphaBlend);
        canvas.DrawImageRotated(picture, 0xFFFFFFFF, 100, 50, 0.0, 2.0, 0, EffectAlphaBlend);
    });
    ASSERT_EQ(draws.size(), 1u);
    const auto& v = draws[0].vertices;
    // A quarter turn puts the top-left corner at (x + VH/2, y - VW/2) and the
    // top-right one below it.
    const float turned[4][2] = {{110, 35}, {110, 65}, {90, 65}, {90, 35}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        // A tolerance is used here because pi / 2 is rounded, so its cosine is not exactly 0 and
        // the corners come out slightly off whole numbers.
        EXPECT_NEAR(v[i].x, turned[i][0] - 0.5f, 1e-4);
        EXPECT_NEAR(v[i].y, turned[i][1] - 0.5f, 1e-4);
    }
    // At scale 2 the half sizes 15 and 10 become 30 and 20, so the quad reaches from 100 - 30 = 70
    // to 130 across and from 30 to 70 down. This is the second quad of the batch, hence the offset
    // of 4 below.
    const float scaled[4][2] = {{70, 30}, {130, 30}, {130, 70}, {70, 70}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(v[4 + i].x, scaled[i][0] - 0.5f);
        EXPECT_FLOAT_EQ(v[4 + i].y, scaled[i][1] - 0.5f);
    }
}

TEST_F(CanvasTest, PackedColoursReachTheDeviceWithRedAndBlueExchanged) {
    Image* picture = MakePicture({});
    struct Case {
        std::uint32_t packed, device;
    };
    // Alpha and green keep their bytes while the lowest and third bytes trade places: 0x80123456
    // swaps 12 and 56 and becomes 0x80563412. White and pure green look the same on both sides and
    // must come through unchanged.
    const Case cases[] = {
        {0xFF0000FF, 0xFFFF0000}, // opaque red
        {0xFFFF0000, 0xFF0000FF}, // opaque blue
        {0xFFFFFFFF, 0xFFFFFFFF}, {0x80123456, 0x80563412}, {0x0000FF00, 0x0000FF00},
    };
    const auto draws = DrawsOf([&] {
        for (const Case& c : cases)
            canvas.DrawImageRotated(picture, c.packed, 0, 0, 0, 1, 0, EffectAlphaBlend);
    });
    // The colour travels in the vertices, not in a device state, so a change of colour does not
    // break the batch.
    ASSERT_EQ(draws.size(), 1u);
    for (std::size_t q = 0; q < std::size(cases); ++q) {
        for (int corner = 0; corner < 4; ++corner)
            EXPECT_EQ(draws[0].vertices[q * 4 + corner].color, cases[q].device) << q;
    }
}

TEST_F(CanvasTest, PatternNumbersAreClampedToThePicturesPatterns) {
    // Four 32 x 32 patterns on a 64 x 64 texture; visible 31 x 31: offset 0 (1 div 2).
    Image* picture = MakePicture({64, 64, 1, 32, 32, 31, 31});
    struct Case {
        int pattern;
        float uLeft, vTop;
    };
    // Patterns 0 to 3 exist. Numbers below go to 0 and numbers above to 3, so 4 and INT_MAX both
    // show the cell at texel (32, 32). The two int limits make sure that clamping comes before any
    // arithmetic that could overflow.
    const Case cases[] = {
        {-3, 0, 0},
        {0, 0, 0},
        {1, 32 / 64.0f, 0},
        {3, 32 / 64.0f, 32 / 64.0f},
        {4, 32 / 64.0f, 32 / 64.0f},
        {INT_MAX, 32 / 64.0f, 32 / 64.0f},
        {INT_MIN, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        const auto draws = DrawsOf([&] { canvas.DrawImage(picture, c.pattern, 0, 0, 1284); });
        ASSERT_EQ(draws.size(), 1u);
        EXPECT_FLOAT_EQ(draws[0].vertices[0].u, c.uLeft);
        EXPECT_FLOAT_EQ(draws[0].vertices[0].v, c.vTop);
        // Vertex 2 is the bottom right corner. It lies one visible width, 31 texels, from the left
        // edge, so the last texel column of the 32-wide cell is left out.
        EXPECT_FLOAT_EQ(draws[0].vertices[2].u, c.uLeft + 31 / 64.0f);
    }
}

// An odd margin is divided with the remainder dropped, so the spare texel ends up on the right.
// Pattern 1 starts at texel 64, its visible part runs from 64 + 1 = 65 to 65 + 61 = 126, and two
// texels are left over before the cell ends at 128.
TEST_F(CanvasTest, VisiblePartIsCentredInItsCell) {
    // Pattern width 64, visible width 61: (64 - 61) div 2 = 1 texel in.
    Image* picture = MakePicture({128, 64, 1, 64, 64, 61, 64});
    const auto draws = DrawsOf([&] { canvas.DrawImage(picture, 1, 0, 0, EffectAlphaBlend); });
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_FLOAT_EQ(draws[0].vertices[0].u, 65 / 128.0f);
    EXPECT_FLOAT_EQ(draws[0].vertices[1].u, 126 / 128.0f);
    EXPECT_FLOAT_EQ(draws[0].vertices[1].x, 61 - 0.5f);
}

// ---------------------------------------------------------------------------
// Large, mostly clear pictures: only their drawn parts
// ---------------------------------------------------------------------------

// A 256 x 128 picture (one pattern) whose texels show only in tiles (0, 0) and (3, 1);
// everything else is clear, yet coloured, so a wrong skip would show.
Image* MostlyClearPicture(RenderDevice& device, std::vector<std::unique_ptr<Image>>& pictures) {
    std::vector<std::uint32_t> pixels(256 * 128, 0x00FF8040u);
    // The tiles are 64 x 64. Texel (10, 10) falls in tile (0, 0) and texel (220, 100) in tile (220
    // / 64, 100 / 64) = (3, 1). One visible texel is enough to keep a whole tile, and the second
    // is only half opaque, so partial alpha has to count as visible.
    pixels[10 * 256 + 10] = 0xFFFFFFFFu;
    pixels[100 * 256 + 220] = 0x80FFFFFFu;
    const auto data = test::RecordData(test::Header(5, 256, 128, 1), pixels);
    auto image = std::make_unique<Image>(&device);
    std::size_t position = 0;
    EXPECT_TRUE(image->ReadImageData(data, position));
    pictures.push_back(std::move(image));
    return pictures.back().get();
}

TEST_F(CanvasTest, DrawImageOfAMostlyClearPictureDrawsOnlyItsParts) {
    Image* picture = MostlyClearPicture(device, pictures);
    const auto draws = DrawsOf([&] { canvas.DrawImage(picture, 0, 10, 20, EffectAlphaBlend); });
    ASSERT_EQ(draws.size(), 1u) << "the parts share one batch";
    ASSERT_EQ(draws[0].vertices.size(), 8u);
    struct Expected {
        float x, y, u, v;
    };
    // Each part is a quad placed and textured by its tile's offset. Tile (3, 1) starts at texel
    // (192, 64), so its left edge is 10 + 192 - 0.5 = 201.5, its top 20 + 64 - 0.5 = 83.5, and its
    // u runs from 192 / 256 = 0.75 to 1.
    const Expected expected[8] = {
        {9.5f, 19.5f, 0, 0},    {73.5f, 19.5f, 0.25f, 0},     {73.5f, 83.5f, 0.25f, 0.5f},
        {9.5f, 83.5f, 0, 0.5f}, {201.5f, 83.5f, 0.75f, 0.5f}, {265.5f, 83.5f, 1, 0.5f},
        {265.5f, 147.5f, 1, 1}, {201.5f, 147.5f, 0.75f, 1},
    };
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        const ScreenVertex& v = draws[0].vertices[static_cast<std::size_t>(i)];
        EXPECT_FLOAT_EQ(v.x, expected[i].x);
        EXPECT_FLOAT_EQ(v.y, expected[i].y);
        EXPECT_EQ(v.color, 0xFFFFFFFFu);
        EXPECT_FLOAT_EQ(v.u, expected[i].u);
        EXPECT_FLOAT_EQ(v.v, expected[i].v);
    }
}

// Clear texels may be left out only where they would have changed nothing.
struct PartsEffectCase {
    const char* name;
    // Given to the canvas before it is initialised, as a later change would be ignored.
    bool alphaTesting;
    std::uint32_t effect;
    bool parts; // false: the whole pattern as one quad
};

// With alpha testing on, a blended quad loses its clear texels whatever its factors are. Without
// it the blend itself has to leave the destination alone. Source alpha 0 with destination factor
// one, or 1 - 0 = 1, does so, and so does reverse subtract (destination - 0). Subtract gives 0 -
// destination, one/one adds the hidden colour, and min compares raw colours, so these need the
// whole pattern.
const PartsEffectCase kPartsEffectCases[] = {
    {"alpha test drops clear texels", true, EffectAlphaBlend, true},
    {"alpha test, additive", true, MakeEffect(1, 1, 0), true},
    {"alpha test, dest colour", true, EffectDestColorAdd2x, true},
    {"opaque draws every texel", true, EffectOpaque, false},
    {"dot3 makes its own alpha", true, EffectDot3, false},
    {"alpha blend keeps the destination", false, EffectAlphaBlend, true},
    {"source alpha, one", false, MakeEffect(4, 1, 0), true},
    {"add 2x", false, EffectAdd2x, true},
    {"reverse subtract of nothing", false, MakeEffect(4, 1, 1), true},
    {"undefined index blends as alpha", false, MakeEffect(4, 1, 9), true},
    {"one, one adds the clear texel's colour", false, MakeEffect(1, 1, 0), false},
    {"subtract takes the destination away", false, MakeEffect(4, 1, 2), false},
    {"min ignores the factors", false, MakeEffect(4, 1, 3), false},
    {"dest colour source", false, EffectDestColorAdd2x, false},
    {"no alpha test, opaque", false, EffectOpaque, false},
    {"no alpha test, dot3", false, EffectDot3, false},
};

// Every case needs a canvas with its own alpha testing setting, which can only be chosen before
// initialisation. So each pass attaches a new canvas, initialises the device, draws one frame and
// takes it all down again. The fixture's canvas is detached first, so that the case's canvas is
// the only one the test attaches.
TEST_F(CanvasTest, PartsOnlyWhereClearTexelsChangeNothing) {
    ASSERT_TRUE(device.Finalize());
    canvas.SetPublisher(nullptr);
    for (const PartsEffectCase& c : kPartsEffectCases) {
        SCOPED_TRACE(c.name);
        SpriteCanvas sprites;
        sprites.SetAlphaTesting(c.alphaTesting);
        sprites.SetPublisher(&device);
        ASSERT_TRUE(device.Initialize());
        pictures.clear();
        Image* picture = MostlyClearPicture(device, pictures);
        graphics.ClearRecords();
        // Installed anew in every pass, because it refers to the canvas, picture and case of this
        // pass only.
        device.OnRender = [&](RenderDevice&) { sprites.DrawImage(picture, 0, 0, 0, c.effect); };
        ASSERT_TRUE(device.Render(0, true));
        ASSERT_EQ(graphics.DrawCallCount(), 1);
        // Two drawn tiles are two quads, so 4 triangles; the whole pattern is one quad, so 2. Both
        // come in a single draw call, which is why the triangle count and not the number of draws
        // tells them apart.
        EXPECT_EQ(graphics.draws[0].primitiveCount, c.parts ? 4 : 2);
        // The pictures go while the device they were made on is still initialised, and the canvas
        // is detached before it leaves scope at the end of the pass.
        pictures.clear();
        ASSERT_TRUE(device.Finalize());
        sprites.SetPublisher(nullptr);
    }
}

// Splitting into parts belongs to DrawImage alone. With no visible tile it has no part to draw and
// appends nothing, while DrawImageRotated places its one quad without looking at what the texels
// hold.
TEST_F(CanvasTest, AWhollyClearPictureDrawsNothingAndRotatedDrawsStayWhole) {
    std::vector<std::uint32_t> pixels(128 * 128, 0x00FFFFFFu);
    const auto data = test::RecordData(test::Header(5, 128, 128, 1), pixels);
    Image clear(&device);
    std::size_t position = 0;
    ASSERT_TRUE(clear.ReadImageData(data, position));
    const auto draws = DrawsOf([&] {
        canvas.DrawImage(&clear, 0, 0, 0, EffectAlphaBlend);
        canvas.DrawImageRotated(&clear, 0xFFFFFFFF, 64, 64, 0.5, 1, 0, EffectAlphaBlend);
    });
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].primitiveCount, 2) << "only the rotated quad";
}

// ---------------------------------------------------------------------------
// Draws that place nothing
// ---------------------------------------------------------------------------

TEST_F(CanvasTest, DrawsThatCannotPlaceTheirPatternLeaveTheBatchAlone) {
    Image* picture = MakePicture({});
    // Three patterns announced on two one-pattern textures: pattern 2 has no texture.
    Image* overcounted = MakePicture({32, 32, 2, 32, 32, 0, 0, 3});
    Image unloaded(&device); // textures never made
    // MakePicture expects even this picture to end up ready, so being ready is not enough: a draw
    // also has to find a texture for its pattern.
    Image* noTextures = MakePicture({32, 32, 0, 32, 32});

    const auto draws = DrawsOf([&] {
        canvas.DrawImage(picture, 0, 0, 0, EffectAlphaBlend);
        canvas.DrawImage(nullptr, 0, 0, 0, EffectAlphaBlend);
        canvas.DrawImageRotated(nullptr, 0xFFFFFFFF, 0, 0, 0, 1, 0, EffectAlphaBlend);
        canvas.DrawImage(overcounted, 2, 0, 0, EffectAlphaBlend);
        canvas.DrawImage(&unloaded, 0, 0, 0, EffectAlphaBlend);
        canvas.DrawImage(noTextures, 0, 0, 0, EffectAlphaBlend);
        // Checked inside the frame, since the end of the scene empties the batch. Only the first
        // quad's 4 vertices may be there after the five refused draws.
        EXPECT_EQ(canvas.BatchVertexCount(), 4);
        canvas.DrawImage(picture, 0, 0, 0, EffectAlphaBlend);
    });
    // Nothing of the failed draws broke the batch of the two good ones.
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].primitiveCount, 4);
    EXPECT_EQ(draws[0].texture, picture->TextureAt(0));
}

// Particles carry whatever their effect record holds: a size or angle that is not a
// number, or a scale so large that the corners overflow, must not put a vertex that is
// not finite on the device.
TEST_F(CanvasTest, QuadsWithCornersThatAreNotFiniteAreNotDrawn) {
    Image* picture = MakePicture({});
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        std::function<void()> draw;
    };
    // The numbers are picked so that each fails at a different point. A scale of 1e38 still fits a
    // float, but times the half size 16 it gives 1.6e39, past the float limit of about 3.4e38. The
    // position 1e300 is finite as a double and only stops being so as a float.
    const Case cases[] = {
        {"scale NaN", [&] { canvas.DrawImageRotated(picture, ~0u, 100, 100, 0, nan, 0, 1284); }},
        {"scale infinite",
         [&] { canvas.DrawImageRotated(picture, ~0u, 100, 100, 0, inf, 0, 1284); }},
        {"scale overflows",
         [&] { canvas.DrawImageRotated(picture, ~0u, 100, 100, 0, 1e38, 0, 1284); }},
        {"angle NaN", [&] { canvas.DrawImageRotated(picture, ~0u, 100, 100, nan, 1, 0, 1284); }},
        {"angle infinite",
         [&] { canvas.DrawImageRotated(picture, ~0u, 100, 100, inf, 1, 0, 1284); }},
        {"centre NaN", [&] { canvas.DrawImageRotated(picture, ~0u, nan, 100, 0, 1, 0, 1284); }},
        {"corner beyond float", [&] { canvas.DrawImage(picture, 0, 1e300, 0, 1284); }},
        {"corner NaN", [&] { canvas.DrawImage(picture, 0, 0, nan, 1284); }},
    };
    for (const Case& c : cases) {
        const auto draws = DrawsOf([&] {
            // A good quad goes first, so that the check shows two things: the bad quad adds no
            // vertices, and the batch already begun stays intact and is still drawn.
            canvas.DrawImage(picture, 0, 0, 0, 1284);
            c.draw();
            EXPECT_EQ(canvas.BatchVertexCount(), 4) << c.what;
        });
        ASSERT_EQ(draws.size(), 1u) << c.what;
        EXPECT_EQ(draws[0].primitiveCount, 2) << c.what;
        for (const ScreenVertex& v : draws[0].vertices)
            EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y)) << c.what;
    }
}

// ---------------------------------------------------------------------------
// States
// ---------------------------------------------------------------------------

struct EffectCase {
    const char* name;
    std::uint32_t effect;
    // Also the value expected of AlphaTestEnable: a canvas with alpha testing on tests its blended
    // quads and leaves opaque ones untested.
    std::uint32_t blendEnable;
    std::uint32_t src, dest, op; // 0: not checked (blending off)
    std::uint32_t colorOp;
    // Rows may leave this out; the dot3 row is the one that sets it, as that effect combines the
    // texture with the texture factor in place of the vertex colour.
    std::uint32_t colorArg2 = TaDiffuse;
};

// The three arguments of MakeEffect pick source factor, destination factor and operation. The rows
// reach the ends of the valid ranges, factor 10 and operation 4, and the first values past them,
// 11 and 5. One bad index replaces the whole combination: MakeEffect(4, 1, 5) has valid factors,
// yet its destination factor becomes BlendInvSrcAlpha and not BlendOne.
const EffectCase kEffectCases[] = {
    {"alpha blend", EffectAlphaBlend, 1, BlendSrcAlpha, BlendInvSrcAlpha, BlendOpAdd, TopModulate},
    {"opaque", EffectOpaque, 0, 0, 0, 0, TopModulate},
    {"opaque, top byte ignored", 0xAB000001, 0, 0, 0, 0, TopModulate},
    {"additive", MakeEffect(4, 1, 0), 1, BlendSrcAlpha, BlendOne, BlendOpAdd, TopModulate},
    {"zero, src colour", MakeEffect(0, 2, 0), 1, BlendZero, BlendSrcColor, BlendOpAdd, TopModulate},
    {"inv src colour, dest alpha", MakeEffect(3, 6, 0), 1, BlendInvSrcColor, BlendDestAlpha,
     BlendOpAdd, TopModulate},
    {"inv dest alpha, dest colour", MakeEffect(7, 8, 0), 1, BlendInvDestAlpha, BlendDestColor,
     BlendOpAdd, TopModulate},
    {"inv dest colour, src alpha sat", MakeEffect(9, 10, 0), 1, BlendInvDestColor, BlendSrcAlphaSat,
     BlendOpAdd, TopModulate},
    {"op 1 is reverse subtract", MakeEffect(4, 1, 1), 1, BlendSrcAlpha, BlendOne,
     BlendOpRevSubtract, TopModulate},
    {"op 2 is subtract", MakeEffect(4, 1, 2), 1, BlendSrcAlpha, BlendOne, BlendOpSubtract,
     TopModulate},
    {"min", MakeEffect(1, 1, 3), 1, BlendOne, BlendOne, BlendOpMin, TopModulate},
    {"max", MakeEffect(1, 1, 4), 1, BlendOne, BlendOne, BlendOpMax, TopModulate},
    {"add 2x", EffectAdd2x, 1, BlendSrcAlpha, BlendOne, BlendOpAdd, TopModulate2x},
    {"dest colour add 2x", EffectDestColorAdd2x, 1, BlendDestColor, BlendOne, BlendOpAdd,
     TopModulate2x},
    {"dest colour add 4x", EffectDestColorAdd4x, 1, BlendDestColor, BlendOne, BlendOpAdd,
     TopModulate4x},
    {"alpha blend 2x", EffectAlphaBlend2x, 1, BlendSrcAlpha, BlendInvSrcAlpha, BlendOpAdd,
     TopModulate2x},
    {"alpha blend 4x", EffectAlphaBlend4x, 1, BlendSrcAlpha, BlendInvSrcAlpha, BlendOpAdd,
     TopModulate4x},
    {"dot3", EffectDot3, 1, BlendSrcAlpha, BlendInvSrcAlpha, BlendOpAdd, TopDotProduct3, TaTFactor},
    {"multiply-add", EffectMultiplyAdd, 1, BlendSrcAlpha, BlendInvSrcAlpha, BlendOpAdd,
     TopMultiplyAdd},
    // Indices with no meaning blend as ordinary alpha blending.
    {"source index 11", MakeEffect(11, 1, 0), 1, BlendSrcAlpha, BlendInvSrcAlpha, BlendOpAdd,
     TopModulate},
    {"destination index 200", MakeEffect(4, 200, 0), 1, BlendSrcAlpha, BlendInvSrcAlpha, BlendOpAdd,
     TopModulate},
    {"operation index 5", MakeEffect(4, 1, 5), 1, BlendSrcAlpha, BlendInvSrcAlpha, BlendOpAdd,
     TopModulate},
    {"all ones", 0xFFFFFFFF, 1, BlendSrcAlpha, BlendInvSrcAlpha, BlendOpAdd, TopModulate},
    {"just past the fixed ones", 0x7FFFFFF7, 1, BlendSrcAlpha, BlendInvSrcAlpha, BlendOpAdd,
     TopModulate},
};

TEST_F(CanvasTest, EachEffectValueSetsItsBlendAndTextureStates) {
    Image* picture = MakePicture({});
    for (const EffectCase& c : kEffectCases) {
        SCOPED_TRACE(c.name);
        // Each case after a dot3 quad in the same frame, so that nothing lingers from
        // the effect before (the dot3 case after an additive one).
        const std::uint32_t before = c.effect == EffectDot3 ? MakeEffect(4, 1, 0) : EffectDot3;
        const auto draws = DrawsOf([&] {
            canvas.DrawImage(picture, 0, 0, 0, before);
            canvas.DrawImage(picture, 0, 0, 0, c.effect);
        });
        // The effect before always differs from the case's own, so the two quads cannot share a
        // batch and draws[1] is purely the case under test.
        ASSERT_EQ(draws.size(), 2u);
        const Draw& d = draws[1];
        EXPECT_EQ(d.renderStates.at(RenderState::AlphaBlendEnable), c.blendEnable);
        EXPECT_EQ(d.renderStates.at(RenderState::AlphaTestEnable), c.blendEnable);
        EXPECT_EQ(d.renderStates.at(RenderState::AlphaFunc), CmpGreaterEqual);
        // Greater-or-equal against 1 drops exactly the pixels whose alpha is 0; the faintest
        // visible pixel, with alpha 1, still passes.
        EXPECT_EQ(d.renderStates.at(RenderState::AlphaRef), 1u);
        // With blending off the device ignores factors and operation, so whatever the previous
        // effect left in them is allowed to stay.
        if (c.blendEnable) {
            EXPECT_EQ(d.renderStates.at(RenderState::SrcBlend), c.src);
            EXPECT_EQ(d.renderStates.at(RenderState::DestBlend), c.dest);
            EXPECT_EQ(d.renderStates.at(RenderState::BlendOp), c.op);
        }
        EXPECT_EQ(d.stage0.at(TextureStageState::ColorOp), c.colorOp);
        EXPECT_EQ(d.stage0.at(TextureStageState::AlphaOp), TopModulate);
        EXPECT_EQ(d.stage0.at(TextureStageState::ColorArg1), TaTexture);
        EXPECT_EQ(d.stage0.at(TextureStageState::ColorArg2), c.colorArg2);
        if (c.effect == EffectDot3) {
            EXPECT_EQ(d.renderStates.at(RenderState::TextureFactor), 0xBBFFBBFFu);
        }
    }
}

// Alpha testing is fixed at initialisation, so the fixture's canvas makes way for one set up
// beforehand. Two different effects give two batches, which shows that the setting holds for each
// effect and not only for the frame's first states.
TEST_F(CanvasTest, WithoutAlphaTestingBlendedQuadsKeepEveryPixel) {
    ASSERT_TRUE(device.Finalize());
    canvas.SetPublisher(nullptr);
    SpriteCanvas plain;
    plain.SetAlphaTesting(false);
    plain.SetPublisher(&device);
    ASSERT_TRUE(device.Initialize());
    Image* picture = MakePicture({});
    graphics.ClearRecords();
    device.OnRender = [&](RenderDevice&) {
        plain.DrawImage(picture, 0, 0, 0, EffectAlphaBlend);
        plain.DrawImage(picture, 0, 0, 0, EffectAdd2x);
    };
    ASSERT_TRUE(device.Render(0, true));
    ASSERT_EQ(graphics.DrawCallCount(), 2);
    for (const Draw& d : graphics.draws) {
        EXPECT_EQ(d.renderStates.at(RenderState::AlphaBlendEnable), 1u);
        EXPECT_EQ(d.renderStates.at(RenderState::AlphaTestEnable), 0u);
    }
    // Changing it while initialised is ignored.
    plain.SetAlphaTesting(true);
    // The setter is a silent no-op on an initialised canvas: the old value stays, and the caller
    // gets no error.
    EXPECT_FALSE(plain.AlphaTesting());
}

// The canvas remembers which states it has sent, and that memory is only good within one frame. At
// the end of the scene it marks its states dirty, and the next frame's first draw sends the full
// set, undoing whatever other code did to the device in between.
TEST_F(CanvasTest, TheFirstDrawOfEveryFrameSetsTheCanvasStatesAgain) {
    Image* picture = MakePicture({});
    Frame([&] { canvas.DrawImage(picture, 0, 0, 0, EffectAlphaBlend); });
    EXPECT_TRUE(canvas.StatesDirty());

    // Someone else changes states between frames.
    graphics.SetRenderState(RenderState::Lighting, 1);
    graphics.SetRenderState(RenderState::CullMode, CullCcw);
    graphics.SetRenderState(RenderState::ZEnable, ZbTrue);
    graphics.SetRenderState(RenderState::FogEnable, 1);
    graphics.SetRenderState(RenderState::AlphaRef, 200);
    graphics.SetTextureStageState(3, TextureStageState::ColorArg2, TaTFactor);
    graphics.SetTextureStageState(5, TextureStageState::TexCoordIndex, 5);
    graphics.SetSamplerState(0, SamplerState::MagFilter, FilterPoint);
    graphics.SetTexture(2, picture->TextureAt(0));

    graphics.ClearRecords();
    // Three batches, so that the count further down can tell a reset per frame from a reset per
    // batch.
    Frame([&] {
        canvas.DrawImage(picture, 0, 0, 0, EffectAlphaBlend);
        canvas.DrawImage(picture, 0, 0, 0, EffectOpaque);
        canvas.DrawImage(picture, 0, 0, 0, EffectAlphaBlend);
    });
    ASSERT_EQ(graphics.DrawCallCount(), 3);
    const Draw& d = graphics.draws[0];
    EXPECT_EQ(d.renderStates.at(RenderState::Lighting), 0u);
    EXPECT_EQ(d.renderStates.at(RenderState::CullMode), CullNone);
    EXPECT_EQ(d.renderStates.at(RenderState::ZEnable), ZbFalse);
    EXPECT_EQ(d.renderStates.at(RenderState::FogEnable), 0u);
    EXPECT_EQ(d.renderStates.at(RenderState::AlphaRef), 1u);
    EXPECT_EQ(d.renderStates.at(RenderState::DitherEnable), 0u);
    EXPECT_EQ(d.sampler0.at(SamplerState::MagFilter), FilterLinear);
    EXPECT_EQ(d.sampler0.at(SamplerState::MinFilter), FilterLinear);
    for (int stage = 0; stage < MaxTextureStages; ++stage) {
        SCOPED_TRACE(stage);
        EXPECT_EQ(graphics.StageStateValue(stage, TextureStageState::TexCoordIndex, 99), 0u);
        EXPECT_EQ(graphics.StageStateValue(stage, TextureStageState::TextureTransformFlags, 99),
                  0u);
        EXPECT_EQ(graphics.StageStateValue(stage, TextureStageState::ColorArg1, 99), TaTexture);
        EXPECT_EQ(graphics.StageStateValue(stage, TextureStageState::AlphaArg1, 99), TaTexture);
        EXPECT_EQ(graphics.StageStateValue(stage, TextureStageState::ColorArg2, 99), TaDiffuse);
        EXPECT_EQ(graphics.StageStateValue(stage, TextureStageState::AlphaArg2, 99), TaDiffuse);
        // Stage 0 is left out because the picture's own texture is bound there. The texture put on
        // stage 2 above has to be gone.
        if (stage > 0) {
            EXPECT_EQ(graphics.BoundTexture(stage), NoTexture);
        }
    }
    // Once per frame, not per batch.
    int lightingCalls = 0;
    // The records were cleared after the outside changes, so the Lighting call made by the test
    // itself is not in this list.
    for (const auto& call : graphics.stateCalls) {
        if (call.kind == RecordingGraphics::StateCall::Kind::Render &&
            call.state == static_cast<std::uint32_t>(RenderState::Lighting))
            ++lightingCalls;
    }
    EXPECT_EQ(lightingCalls, 1);
}

// Both frames begin with dirty states and so pay the same full set of calls. If the nine further
// quads sent even one effect or texture call, the second count would be higher.
TEST_F(CanvasTest, RepeatedEffectAndTextureAreNotSentAgain) {
    Image* picture = MakePicture({});
    graphics.ClearRecords();
    Frame([&] { canvas.DrawImage(picture, 0, 0, 0, EffectAlphaBlend); });
    const std::size_t firstQuad = graphics.stateCalls.size();
    graphics.ClearRecords();
    Frame([&] {
        for (int i = 0; i < 10; ++i)
            canvas.DrawImage(picture, 0, 0, 0, EffectAlphaBlend);
    });
    EXPECT_EQ(graphics.stateCalls.size(), firstQuad);
}

// Filter and dithering are device states shared by a whole batch, so a change has to flush the
// waiting quads first, or they would be drawn with the new setting.
TEST_F(CanvasTest, FilterAndDitherChangesTakeEffectAtOnce) {
    Image* picture = MakePicture({});
    canvas.SetAntialias(false);
    canvas.SetDithering(true);
    auto draws = DrawsOf([&] { canvas.DrawImage(picture, 0, 0, 0, EffectAlphaBlend); });
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].sampler0.at(SamplerState::MagFilter), FilterPoint);
    EXPECT_EQ(draws[0].sampler0.at(SamplerState::MinFilter), FilterPoint);
    EXPECT_EQ(draws[0].renderStates.at(RenderState::DitherEnable), 1u);

    // In the middle of a frame: the quads before the change are submitted first.
    draws = DrawsOf([&] {
        canvas.DrawImage(picture, 0, 0, 0, EffectAlphaBlend);
        canvas.SetAntialias(true);
        canvas.DrawImage(picture, 0, 0, 0, EffectAlphaBlend);
        canvas.SetDithering(false);
    });
    // The first change flushes quad one with the point filter, the second flushes quad two while
    // dithering is still on. The scene then ends with an empty batch, which adds no third draw.
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].sampler0.at(SamplerState::MagFilter), FilterPoint);
    EXPECT_EQ(draws[1].sampler0.at(SamplerState::MagFilter), FilterLinear);
    EXPECT_EQ(draws[1].renderStates.at(RenderState::DitherEnable), 1u);
    // The new value is on the device although no quad followed the change, so the setter sends it
    // itself and does not wait for the next draw.
    EXPECT_EQ(graphics.RenderStateValue(RenderState::DitherEnable), 0u);
}

// ---------------------------------------------------------------------------
// VertexCache and buffers
// ---------------------------------------------------------------------------

TEST(CanvasVertexCache, IsRoundedUpToFourAndClamped) {
    struct Case {
        int value, expected;
    };
    // Values go up to a multiple of 4, the vertices of one quad, and stay within 512 and 65536,
    // the most vertices a 16-bit index can address. So 1001 becomes 1004 and 65533 becomes 65536.
    // INT_MAX is here because adding to it in order to round up would overflow.
    const Case cases[] = {
        {1000, 1000}, {1001, 1004}, {1002, 1004},    {1003, 1004},     {100, 512},
        {512, 512},   {509, 512},   {100000, 65536}, {65536, 65536},   {65533, 65536},
        {0, 512},     {-5, 512},    {INT_MIN, 512},  {INT_MAX, 65536},
    };
    for (const Case& c : cases) {
        SpriteCanvas canvas;
        canvas.SetVertexCache(c.value);
        EXPECT_EQ(canvas.VertexCache(), c.expected) << c.value;
    }
}

// The size is read when the buffers are made, so it can only change while the canvas is not
// initialised. A request made on a running canvas is ignored, and one made between Finalize and
// Initialize decides both buffers.
TEST_F(CanvasTest, VertexCacheSizesTheBuffersAndIsFixedOnceInitialised) {
    EXPECT_EQ(canvas.VertexCache(), 4096);
    canvas.SetVertexCache(1000);
    EXPECT_EQ(canvas.VertexCache(), 4096);

    ASSERT_TRUE(device.Finalize());
    EXPECT_EQ(graphics.LiveBufferCount(), 0);
    canvas.SetVertexCache(513); // becomes 516: 86 quads by their indices
    ASSERT_TRUE(device.Initialize());
    ASSERT_EQ(graphics.LiveBufferCount(), 2);
    int vertexBytes = 0, indexBytes = 0;
    // Buffers are found by trying ids in turn and skipping those that do not exist. The count
    // above has shown that two are alive, so one fills vertexBytes and the other indexBytes; a
    // size left at 0 would mean both were of one kind.
    for (BufferId id = 1; id < 1000; ++id) {
        const auto* buffer = graphics.FindBuffer(id);
        if (!buffer) continue;
        EXPECT_EQ(buffer->usage, UsageDynamic | UsageWriteOnly);
        (buffer->index ? indexBytes : vertexBytes) = buffer->size;
        if (!buffer->index) {
            EXPECT_EQ(buffer->fvf, FvfScreenColorTex1);
        }
    }
    // A vertex takes 28 bytes: x, y, z and rhw are 16, the colour 4, u and v 8.
    EXPECT_EQ(vertexBytes, 516 * 28);
    // There are as many 16-bit indices as vertices, so the indices set the batch limit: 516 / 6 =
    // 86 quads, while the vertices alone would do for 516 / 4 = 129. The 87th quad below therefore
    // opens a second batch.
    EXPECT_EQ(indexBytes, 516 * 2);

    Image* picture = MakePicture({});
    const auto draws = DrawsOf([&] {
        for (int i = 0; i < 87; ++i)
            canvas.DrawImage(picture, 0, 0, 0, EffectAlphaBlend);
    });
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].primitiveCount, 86 * 2);
    EXPECT_EQ(draws[1].primitiveCount, 2);
}

// ---------------------------------------------------------------------------
// Device life
// ---------------------------------------------------------------------------

TEST_F(CanvasTest, WhileLostBatchesAreDroppedAndAResetBringsThemBack) {
    Image* picture = MakePicture({});
    // A frame before the loss: the indices it sent went with the old buffers.
    ASSERT_EQ(DrawsOf([&] { canvas.DrawImage(picture, 0, 0, 0, EffectAlphaBlend); }).size(), 1u);
    // The notice goes to the canvas directly and the device itself is not lost. Frames still run,
    // and what is seen here is the canvas's own handling of a loss.
    ASSERT_TRUE(canvas.HandleNotice(NoticeLost));
    EXPECT_TRUE(canvas.Lost());
    // Being lost and being initialised are separate: a lost canvas has no buffers but still takes
    // quads, and waits for the reset to make its buffers again.
    EXPECT_TRUE(canvas.Initialized());
    EXPECT_EQ(graphics.LiveBufferCount(), 0);

    graphics.ClearRecords();
    Frame([&] {
        canvas.DrawImage(picture, 0, 0, 0, EffectAlphaBlend);
        EXPECT_EQ(canvas.BatchVertexCount(), 4) << "draws still append while lost";
    });
    EXPECT_EQ(graphics.DrawCallCount(), 0);
    // The end of the scene empties the batch even when it cannot be submitted, so quads from the
    // time of the loss do not turn up after the reset.
    EXPECT_EQ(canvas.BatchVertexCount(), 0);

    ASSERT_TRUE(canvas.HandleNotice(NoticeReset));
    EXPECT_FALSE(canvas.Lost());
    EXPECT_EQ(graphics.LiveBufferCount(), 2);
    const auto draws = DrawsOf([&] { canvas.DrawImage(picture, 0, 0, 0, EffectAlphaBlend); });
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].texture, picture->TextureAt(0));
    EXPECT_EQ(draws[0].indices, (std::vector<std::uint16_t>{0, 1, 3, 1, 2, 3}))
        << "the new index buffer got the quad's indices";
}

TEST_F(CanvasTest, EveryBatchDrawsTheIndicesOfItsOwnQuads) {
    Image* picture = MakePicture({});
    const auto quads = [&](int n) {
        return DrawsOf([&] {
            for (int i = 0; i < n; ++i)
                canvas.DrawImage(picture, 0, i, 0, EffectAlphaBlend);
        });
    };
    // The index buffer is written once for a full batch: whatever a batch holds, from
    // fewer quads than the last to more than one batch, it draws its own quads' indices.
    for (const int n : {3, 1, 5, 5, 683}) {
        const auto draws = quads(n);
        ASSERT_FALSE(draws.empty()) << n;
        const Draw& last = draws.back();
        // Every batch before the last is full. For 683 quads there are two draws, so the last one
        // holds 683 - 682 * 1 = 1; for the smaller counts there is one draw and nothing is taken
        // off.
        const int inLast = n - 682 * (static_cast<int>(draws.size()) - 1);
        // Fatal on purpose: the loop below cuts out six indices per quad and would read past the
        // end of a shorter list.
        ASSERT_EQ(static_cast<int>(last.indices.size()), 6 * inLast) << n;
        for (int q = 0; q < inLast; ++q) {
            const auto v = static_cast<std::uint16_t>(4 * q);
            const std::vector<std::uint16_t> quad(last.indices.begin() + 6 * q,
                                                  last.indices.begin() + 6 * q + 6);
            EXPECT_EQ(quad, (std::vector<std::uint16_t>{
                                v, std::uint16_t(v + 1), std::uint16_t(v + 3), std::uint16_t(v + 1),
                                std::uint16_t(v + 2), std::uint16_t(v + 3)}))
                << n << " quads, quad " << q;
        }
    }
}

// The same loss and reset as above, but started by the device. Flip discovers the loss, reports
// failure and passes the notice on to the canvas; once a reset is allowed, the next Flip carries
// it out and the canvas makes its buffers again. The picture needs no reloading in between.
TEST_F(CanvasTest, ThroughTheDevicesOwnLossAndReset) {
    Image* picture = MakePicture({});
    graphics.LoseDevice();
    EXPECT_FALSE(device.Flip());
    EXPECT_TRUE(canvas.Lost());
    graphics.AllowReset();
    device.Flip();
    EXPECT_FALSE(canvas.Lost());
    const auto draws = DrawsOf([&] { canvas.DrawImage(picture, 0, 0, 0, EffectAlphaBlend); });
    EXPECT_EQ(draws.size(), 1u);
}

// When the buffers cannot be made again, the canvas falls back to not initialised instead of
// staying lost. The difference shows in the draws: a lost canvas still appends quads, this one
// ignores them, so the vertex count stays 0.
TEST_F(CanvasTest, AFailedResetLeavesACanvasThatDrawsNothing) {
    Image* picture = MakePicture({});
    ASSERT_TRUE(canvas.HandleNotice(NoticeLost));
    graphics.faults.createBuffer = true;
    // The notice counts as handled even though the buffers could not be made; the failure has to
    // be read from Initialized.
    EXPECT_TRUE(canvas.HandleNotice(NoticeReset));
    EXPECT_FALSE(canvas.Initialized());
    EXPECT_FALSE(canvas.Lost());
    EXPECT_EQ(graphics.LiveBufferCount(), 0);

    const auto draws = DrawsOf([&] {
        canvas.DrawImage(picture, 0, 0, 0, EffectAlphaBlend);
        canvas.DrawImageRotated(picture, 0xFFFFFFFF, 0, 0, 1, 1, 0, EffectAlphaBlend);
        EXPECT_EQ(canvas.BatchVertexCount(), 0);
    });
    EXPECT_TRUE(draws.empty());
}

TEST_F(CanvasTest, InitialisationFailsWhenABufferCannotBeMade) {
    ASSERT_TRUE(device.Finalize());
    EXPECT_FALSE(canvas.Initialized());
    graphics.faults.createBuffer = true;
    // A canvas that cannot make its buffers makes the device's Initialize fail as a whole, and no
    // buffer may be left behind by the attempt.
    EXPECT_FALSE(device.Initialize());
    EXPECT_FALSE(canvas.Initialized());
    EXPECT_EQ(graphics.LiveBufferCount(), 0);

    // The canvas stays attached after the failure, so a second Initialize succeeds with no other
    // setup, and its states are marked dirty for the first draw.
    graphics.faults.createBuffer = false;
    EXPECT_TRUE(device.Initialize());
    EXPECT_TRUE(canvas.Initialized());
    EXPECT_TRUE(canvas.StatesDirty());
}

// The vertex buffer is locked when a batch gets its first quad. If that fails, the batch still
// counts its quads but is thrown away at the flush. The failure ends with that batch, and the next
// one locks again.
TEST_F(CanvasTest, AFailedBufferLockDropsThatBatchOnly) {
    Image* picture = MakePicture({});
    graphics.ClearRecords();
    Frame([&] {
        // The first batch's buffer will not lock when its first quad comes.
        graphics.faults.lockBuffer = true;
        canvas.DrawImage(picture, 0, 0, 0, EffectAlphaBlend);
        graphics.faults.lockBuffer = false;
        EXPECT_EQ(canvas.BatchVertexCount(), 4) << "the batch goes on, to be dropped";
        canvas.DrawImage(picture, 0, 0, 0, EffectOpaque); // flushes the first: dropped
        EXPECT_EQ(canvas.BatchVertexCount(), 4);
    });
    ASSERT_EQ(graphics.DrawCallCount(), 1);
    // The dropped quad was alpha blended and the second opaque, so blending being off proves that
    // the one draw recorded is the second.
    EXPECT_EQ(graphics.draws[0].renderStates.at(RenderState::AlphaBlendEnable), 0u);
}

// After the finalise notice the canvas holds no buffers and treats draws as one that was never
// initialised does. Drawing and flushing must both be harmless in that condition, since frames can
// still run.
TEST_F(CanvasTest, FinaliseReleasesEverythingAndLaterDrawsAreIgnored) {
    Image* picture = MakePicture({});
    ASSERT_TRUE(canvas.HandleNotice(NoticeFinalize));
    EXPECT_FALSE(canvas.Initialized());
    EXPECT_EQ(graphics.LiveBufferCount(), 0);
    const auto draws = DrawsOf([&] { canvas.DrawImage(picture, 0, 0, 0, EffectAlphaBlend); });
    EXPECT_TRUE(draws.empty());
    // A canvas that never was initialised ignores draws too.
    SpriteCanvas fresh;
    fresh.DrawImage(picture, 0, 0, 0, EffectAlphaBlend);
    fresh.Flush();
    EXPECT_EQ(fresh.BatchVertexCount(), 0);
}

// Detaching must leave the canvas with no way back to the device. The calls made afterwards are
// ones that would reach the device at once on an attached canvas: both setters send states, and
// Flush and the end of the scene submit.
TEST(CanvasDevice, ACanvasThatLeftItsDeviceNeverTouchesItAgain) {
    // The layer outlives the device here, so a call that still found its way to it
    // through the device the canvas left would show up in its records.
    for (bool deviceGone : {false, true}) {
        SCOPED_TRACE(deviceGone ? "the device is gone" : "the device is still there");
        RecordingGraphics graphics;
        auto device = std::make_unique<RenderDevice>(graphics);
        SpriteCanvas canvas;
        canvas.SetPublisher(device.get());
        ASSERT_TRUE(device->Initialize());
        canvas.SetPublisher(nullptr);
        if (deviceGone) device.reset();
        // Drops what initialisation recorded, so that anything found below comes from the detached
        // canvas.
        graphics.ClearRecords();

        canvas.SetAntialias(false);
        canvas.SetDithering(true);
        canvas.Flush();
        // The notice is still accepted with no device behind it; with an empty batch there is
        // nothing to submit.
        EXPECT_TRUE(canvas.HandleNotice(NoticeEndScene));
        EXPECT_TRUE(graphics.stateCalls.empty());
        EXPECT_EQ(graphics.DrawCallCount(), 0);
    }
}

} // namespace
} // namespace pyrelume
