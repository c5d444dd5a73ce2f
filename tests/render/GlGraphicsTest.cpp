// The GL graphics layer with no display: adapter, device, clear, textured quads,
// texture formats, buffers, present and reset, read back pixel by pixel.
#include "GlGraphicsFixture.h"
#include "platform/Environment.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace pyrelume::testing {
namespace {

using GlGraphicsTest = GlGraphicsFixture;
// Texture formats and locks, on every layer that draws: the processor layer keeps some
// formats' bytes as the texels it draws and converts the others.
using LayerTextureTest = LayerFixture;

// SetUp has already opened the adapter and created the device, so this test asks only for what an
// open layer reports and which second calls it turns down.
TEST_F(GlGraphicsTest, AdapterListsTheDisplayAndTheShowsBackBufferSize) {
    EXPECT_STREQ(gl->Name(), "OpenGL");
    ASSERT_GT(gl->DisplayModeCount(), 0);
    bool has1024 = false;
    for (int i = 0; i < gl->DisplayModeCount(); ++i) {
        DisplayMode m;
        ASSERT_TRUE(gl->GetDisplayMode(i, m));
        EXPECT_NE(m.format, Format::Unknown);
        // A 1024 x 768 mode counts only when its format is also the current display format. The
        // flag is or-ed over the loop, so one matching mode anywhere in the list is enough.
        has1024 = has1024 ||
                  (m.width == 1024 && m.height == 768 && m.format == gl->CurrentDisplayFormat());
    }
    EXPECT_TRUE(has1024);
    DisplayMode m;
    // Valid indices run from 0 to the count minus one, so the count itself is the first index that
    // must be refused.
    EXPECT_FALSE(gl->GetDisplayMode(gl->DisplayModeCount(), m));
    EXPECT_FALSE(gl->OpenAdapter()) << "opening twice";
    EXPECT_TRUE(gl->CheckTextureFormat(Format::X8R8G8B8, Format::A8, UsageNone));
    EXPECT_FALSE(gl->CheckTextureFormat(Format::X8R8G8B8, Format::D16, UsageNone));
    EXPECT_TRUE(gl->CheckDepthFormat(Format::X8R8G8B8, Format::D24S8));
    EXPECT_FALSE(gl->CheckDepthFormat(Format::X8R8G8B8, Format::D15S1));
    EXPECT_GE(gl->MaxTextureSize(), 1024);
    EXPECT_FALSE(gl->CreateDevice(TinyParams(4, 4), VertexProcessing::Software))
        << "a second device";
}

TEST_F(GlGraphicsTest, ClearFillsTheBackBufferWithTheDeviceColour) {
    // The clear colour carries an alpha of 0x80, and ReadFrame must return it unchanged even
    // though TinyParams asks for an X8R8G8B8 back buffer.
    ASSERT_TRUE(gl->Clear(ClearTarget, 0x80FF4020u, 1.0f, 0));
    ReadFrame();
    // The frame holds 16 x 8 = 128 words. ASSERT stops at the first wrong one, so a bad clear
    // gives one failure instead of 128.
    for (std::uint32_t p : frame)
        ASSERT_EQ(p, 0x80FF4020u);
    EXPECT_FALSE(gl->Clear(ClearZBuffer, 0, 1.0f, 0)) << "no depth buffer was made";
    // Four words are exactly what a 2 x 2 read would fill, so the buffer is large enough even if
    // the layer wrongly accepted the call.
    std::vector<std::uint32_t> small(4);
    EXPECT_FALSE(gl->ReadBackBuffer(small.data(), 2, 2)) << "size differs from the back buffer";
}

// A 2 x 2 texture on a 4 x 4 quad at (4, 2): each texel covers 2 x 2 pixels, the top
// texel row lands on the top rows, and nothing spills outside the quad.
TEST_F(GlGraphicsTest, TexturedQuadLandsOnExactlyItsPixels) {
    const std::uint32_t texels[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
    const TextureId t = MakeTexture(Format::A8R8G8B8, 2, 2, texels);
    ASSERT_TRUE(gl->SetTexture(0, t));
    ASSERT_TRUE(gl->Clear(ClearTarget, 0xFF000000u, 1.0f, 0));
    // The white vertex colour leaves the texels as they are when it is multiplied in, so the frame
    // can be compared with the texel values exactly.
    ASSERT_TRUE(DrawQuad(4, 2, 8, 6, 0xFFFFFFFFu)) << gl->LastError();
    ReadFrame();
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            std::uint32_t expected = 0xFF000000u;
            // Integer division maps 2 x 2 pixels to one texel, and the order matters: the row is
            // halved before it is multiplied by the texture width of 2. Pixel (6, 3) gives 1 / 2 *
            // 2 + 2 / 2 = 1, the green texel; pixel (5, 4) gives 2 / 2 * 2 + 1 / 2 = 2, the blue
            // one.
            if (x >= 4 && x < 8 && y >= 2 && y < 6)
                expected = texels[(y - 2) / 2 * 2 + (x - 4) / 2];
            ASSERT_EQ(Pixel(x, y), expected) << "pixel " << x << "," << y;
        }
    }
}

TEST_F(GlGraphicsTest, VertexColourTintsTheTextureUnderTheDefaultModulate) {
    const std::uint32_t white = 0xFFFFFFFFu;
    const TextureId t = MakeTexture(Format::A8R8G8B8, 1, 1, &white);
    ASSERT_TRUE(gl->SetTexture(0, t));
    // Only the alpha operation is set here. The colour operation stays at its default, because
    // that default is what the test checks: a white texel times the vertex colour must give the
    // vertex colour.
    gl->SetTextureStageState(0, TextureStageState::AlphaOp, TopModulate);
    ASSERT_TRUE(gl->Clear(ClearTarget, 0, 1.0f, 0));
    // The device colour 0xFFFF0000 (from the packed 0xFF0000FF) is red.
    ASSERT_TRUE(DrawQuad(0, 0, 2, 2, DeviceColorFromPacked(0xFF0000FFu)));
    ReadFrame();
    EXPECT_EQ(Pixel(1, 1), 0xFFFF0000u);
}

// Each format's texels as a fixed-function device lays them out, read back as
// A8R8G8B8: missing channels read as 255, narrow channels widen with rounding.
TEST_P(LayerTextureTest, TextureFormatsUploadTheirTexelsConverted) {
    struct Case {
        Format format;
        std::uint32_t texel; // little-endian, FormatBytesPerPixel bytes of it
        std::uint32_t expected;
    };
    // Some rows set or clear bits on purpose to show how alpha is found. X8R8G8B8 has a zero top
    // byte and X1R5G5B5 a set top bit, yet both must read as alpha 255. The two A1R5G5B5 rows
    // differ only in the top bit, so 0x7C00 keeps its full red while its alpha becomes 0.
    const Case cases[] = {
        {Format::A8R8G8B8, 0x80112233u, 0x80112233u},
        {Format::X8R8G8B8, 0x00112233u, 0xFF112233u},
        {Format::R5G6B5, 0x8410u, 0xFF848284u}, // 16/31, 32/63, 16/31
        {Format::X1R5G5B5, 0x801Fu, 0xFF0000FFu},
        {Format::A1R5G5B5, 0x7C00u, 0x00FF0000u},
        {Format::A1R5G5B5, 0xFC00u, 0xFFFF0000u},
        {Format::A4R4G4B4, 0x8F08u, 0x88FF0088u}, // 8 of 15 is 136
        {Format::X4R4G4B4, 0xF123u, 0xFF112233u},
        {Format::R3G3B2, 0x5Du, 0xFF556DB6u}, // red 1 of 3, green 3 of 7, blue 5 of 7
        {Format::A8R3G3B2, 0x405Du, 0x40556DB6u},
        {Format::A8, 0x7Fu, 0x7FFFFFFFu},
    };
    // Each case is drawn in a pixel column of its own in row 0, so a table longer than the frame
    // is wide would lose its last cases off the right edge.
    static_assert(std::size(cases) <= kWidth);
    SelectTexture();
    ASSERT_TRUE(gl->Clear(ClearTarget, 0, 1.0f, 0));
    std::vector<TextureId> textures;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // MakeTexture copies only FormatBytesPerPixel bytes from the start of the 32-bit texel. On
        // a little-endian host those are its low bytes, which is why the narrow formats are
        // written as small numbers.
        const TextureId t = MakeTexture(cases[i].format, 1, 1, &cases[i].texel);
        ASSERT_TRUE(gl->SetTexture(0, t));
        const float x = static_cast<float>(i);
        // The quad is one pixel in size, from column i to i + 1, so each result can be told apart
        // after a single read of the frame.
        ASSERT_TRUE(DrawQuad(x, 0, x + 1, 1, 0xFFFFFFFFu));
    }
    ReadFrame();
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(Pixel(static_cast<int>(i), 0), cases[i].expected)
            << "case " << i << " format " << static_cast<int>(cases[i].format);
}

TEST_P(LayerTextureTest, LockHandsOutTheFormatsLayoutAndARectangleUploadsOnlyItself) {
    // In reading order the texels are opaque blue, green, red and white, so each corner of the
    // drawn quad can be traced to its own texel.
    const std::uint16_t texels[4] = {0xF00Fu, 0xF0F0u, 0xFF00u, 0xFFFFu}; // A4R4G4B4, 2 x 2
    const TextureId t = MakeTexture(Format::A4R4G4B4, 2, 2, texels);
    LockedRect locked;
    // The edges are left, top, right, bottom, with right and bottom exclusive, so this names the
    // single texel (1, 1).
    const TextureRect bottomRight{1, 1, 2, 2};
    ASSERT_TRUE(gl->LockTexture(t, &bottomRight, LockNone, locked));
    // The pitch is that of the whole texture row, not of the one-texel rectangle. Code that steps
    // through a locked rectangle has to advance by the pitch.
    EXPECT_EQ(locked.pitch, 4) << "2 texels of 2 bytes";
    LockedRect again;
    EXPECT_FALSE(gl->LockTexture(t, nullptr, LockNone, again)) << "already locked";
    const std::uint16_t black = 0xF000u;
    std::memcpy(locked.bits, &black, 2);
    ASSERT_TRUE(gl->UnlockTexture(t));
    EXPECT_FALSE(gl->UnlockTexture(t)) << "not locked";

    // The whole texture reads back from the CPU copy in place.
    ASSERT_TRUE(gl->LockTexture(t, nullptr, LockReadOnly, locked));
    std::uint16_t read[4];
    // With a pitch of 4 the two rows lie back to back, so one copy of 8 bytes takes all four
    // texels. Index 3 is row 1, column 1, the texel overwritten through the rectangle.
    std::memcpy(read, locked.bits, 8);
    ASSERT_TRUE(gl->UnlockTexture(t));
    EXPECT_EQ(read[0], 0xF00Fu);
    EXPECT_EQ(read[3], 0xF000u);

    // The right edge of 3 is past the width of 2. The texture was unlocked just before, so the
    // refusal can come only from the rectangle and not from a lock still held.
    const TextureRect outside{1, 1, 3, 2};
    EXPECT_FALSE(gl->LockTexture(t, &outside, LockNone, locked));

    SelectTexture();
    ASSERT_TRUE(gl->SetTexture(0, t));
    ASSERT_TRUE(gl->Clear(ClearTarget, 0, 1.0f, 0));
    // Drawing at one pixel per texel shows that the partial write reached the drawn texture as
    // well as the copy read back above.
    ASSERT_TRUE(DrawQuad(0, 0, 2, 2, 0xFFFFFFFFu));
    ReadFrame();
    EXPECT_EQ(Pixel(0, 0), 0xFF0000FFu);
    EXPECT_EQ(Pixel(1, 0), 0xFF00FF00u);
    EXPECT_EQ(Pixel(0, 1), 0xFFFF0000u);
    EXPECT_EQ(Pixel(1, 1), 0xFF000000u);
}

// A rectangle locked in an A8R8G8B8 texture changes only itself, and what is drawn
// follows each unlock (a texture drawn, changed and drawn again).
TEST_P(LayerTextureTest, ARectangleOfA8R8G8B8ChangesWhatIsDrawnNext) {
    const std::uint32_t texels[4] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0x80FFFFFFu};
    const TextureId t = MakeTexture(Format::A8R8G8B8, 2, 2, texels);
    SelectTexture();
    ASSERT_TRUE(gl->SetTexture(0, t));
    ASSERT_TRUE(gl->Clear(ClearTarget, 0, 1.0f, 0));
    // This quad is drawn before the texel changes but read back only at the end, so the layer has
    // to keep the old texels for it even if it puts off the drawing.
    ASSERT_TRUE(DrawQuad(0, 0, 2, 2, 0xFFFFFFFFu));
    LockedRect locked;
    // Left 1, top 0, right 2, bottom 1 select texel 1, the only index for which the loop below
    // expects grey in the second quad.
    const TextureRect topRight{1, 0, 2, 1};
    ASSERT_TRUE(gl->LockTexture(t, &topRight, LockNone, locked));
    const std::uint32_t grey = 0x40808080u;
    std::memcpy(locked.bits, &grey, 4);
    ASSERT_TRUE(gl->UnlockTexture(t));
    ASSERT_TRUE(DrawQuad(2, 0, 4, 2, 0xFFFFFFFFu));
    ReadFrame();
    const std::uint32_t before[4] = {Pixel(0, 0), Pixel(1, 0), Pixel(0, 1), Pixel(1, 1)};
    const std::uint32_t after[4] = {Pixel(2, 0), Pixel(3, 0), Pixel(2, 1), Pixel(3, 1)};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(before[i], texels[i]) << "texel " << i << " before the lock";
        EXPECT_EQ(after[i], i == 1 ? grey : texels[i]) << "texel " << i << " after the lock";
    }
}

// Every LayerTextureTest runs once per name in DrawingLayers, and the name reaches
// LayerFixture::LayerName through GetParam.
INSTANTIATE_TEST_SUITE_P(Layers, LayerTextureTest, ::testing::ValuesIn(DrawingLayers()),
                         LayerTestName);

TEST_F(GlGraphicsTest, TexturesAreRefusedOutsideTheLimits) {
    EXPECT_EQ(gl->CreateTexture(0, 4, 1, UsageNone, Format::A8R8G8B8), NoTexture);
    // One texel over the reported maximum is the smallest width that must fail, while the height
    // of 4 stays within range.
    EXPECT_EQ(gl->CreateTexture(gl->MaxTextureSize() + 1, 4, 1, UsageNone, Format::A8R8G8B8),
              NoTexture);
    EXPECT_EQ(gl->CreateTexture(4, 4, 1, UsageNone, Format::D16), NoTexture);
    const TextureId t = gl->CreateTexture(4, 4, 1, UsageNone, Format::A8R8G8B8);
    ASSERT_NE(t, NoTexture);
    gl->ReleaseTexture(t);
    EXPECT_FALSE(gl->SetTexture(0, t)) << "released";
    // Same size and format as the released texture, so nothing but the handle can differ. A reused
    // handle would let a stale id reach a newer texture.
    const TextureId u = gl->CreateTexture(4, 4, 1, UsageNone, Format::A8R8G8B8);
    EXPECT_NE(u, t) << "handles are not reused";
}

// Every quad below re-locks the same buffers with discard before its draw: each draw
// must still see its own vertices, not the next quad's.
TEST_F(GlGraphicsTest, DiscardLocksBetweenDrawsKeepEachDrawsVertices) {
    SelectTexture();
    // SelectTexture has set both operations to take their first argument. Pointing that argument
    // at the vertex colour makes each quad show its own colour without any texture.
    gl->SetTextureStageState(0, TextureStageState::ColorArg1, TaDiffuse);
    gl->SetTextureStageState(0, TextureStageState::AlphaArg1, TaDiffuse);
    ASSERT_TRUE(gl->Clear(ClearTarget, 0, 1.0f, 0));
    // Eight quads, each two pixels wide, fill the 16 columns, and the blue channel holds i + 1 as
    // a tag. Quad 3 covers columns 6 and 7 with 0xFF000004; if a draw used a later quad's
    // vertices, its own columns would not hold its tag.
    for (int i = 0; i < 8; ++i) {
        const float x = static_cast<float>(2 * i);
        ASSERT_TRUE(
            DrawQuad(x, 0, x + 2, kHeight, 0xFF000000u | static_cast<std::uint32_t>(i + 1)));
    }
    ReadFrame();
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(Pixel(2 * i, 3), 0xFF000000u | static_cast<std::uint32_t>(i + 1));
        EXPECT_EQ(Pixel(2 * i + 1, 7), 0xFF000000u | static_cast<std::uint32_t>(i + 1));
    }
}

TEST_F(GlGraphicsTest, DrawsThatWouldReadOutsideTheirBuffersAreRefused) {
    const ScreenVertex v[4] = {};
    // The vertex buffer has room for 32 * 4 = 128 vertices, numbered 0 to 127, so 128 is the first
    // index past its end.
    const std::uint16_t beyond[6] = {0, 1, 3, 1, 2, kMaxQuads * 4};
    EXPECT_FALSE(DrawIndexed(v, 4, beyond, 6)) << "index past the vertex buffer";

    const std::uint16_t fine[6] = {0, 1, 3, 1, 2, 3};
    // This good draw also leaves the buffers, stride and vertex format bound, so the direct calls
    // below can fail only for the one thing each of them gets wrong.
    ASSERT_TRUE(DrawIndexed(v, 4, fine, 6)) << gl->LastError();
    // Two triangles starting at index 189 need indices 189 to 194, but the buffer holds 192,
    // numbered 0 to 191.
    EXPECT_FALSE(
        gl->DrawIndexedPrimitive(PrimitiveType::TriangleList, 0, 0, 4, kMaxQuads * 6 - 3, 2))
        << "indices past the index buffer";
    // The base vertex of 126 is added to each index, so the highest index, 3, would reach vertex
    // 129 when the last one is 127.
    EXPECT_FALSE(
        gl->DrawIndexedPrimitive(PrimitiveType::TriangleList, kMaxQuads * 4 - 2, 0, 4, 0, 2))
        << "base vertex pushes indices past the vertex buffer";

    void* data = nullptr;
    ASSERT_TRUE(gl->LockBuffer(vertexBuffer, 0, 0, LockDiscard, data));
    EXPECT_FALSE(gl->DrawIndexedPrimitive(PrimitiveType::TriangleList, 0, 0, 4, 0, 2))
        << "buffer still locked";
    ASSERT_TRUE(gl->UnlockBuffer(vertexBuffer));
    // The size equals the whole buffer, so the offset of 8 alone pushes the range 8 bytes past the
    // end.
    EXPECT_FALSE(gl->LockBuffer(vertexBuffer, 8, kMaxQuads * 4 * 28, LockNone, data));

    // SetUp opened the scene. Once it is closed here, the draw must fail although its buffers are
    // bound and unlocked, and a second EndScene has nothing left to close.
    ASSERT_TRUE(gl->EndScene());
    EXPECT_FALSE(gl->DrawIndexedPrimitive(PrimitiveType::TriangleList, 0, 0, 4, 0, 2))
        << "outside a scene";
    EXPECT_FALSE(gl->EndScene());
    EXPECT_FALSE(gl->SetFvf(0x142));
}

// The canvas's index pattern turns clockwise on the screen; the default cull mode
// (counter-clockwise) keeps it and drops the reverse.
TEST_F(GlGraphicsTest, DefaultCullModeDropsCounterClockwiseTriangles) {
    SelectTexture();
    gl->SetTextureStageState(0, TextureStageState::ColorArg1, TaDiffuse);
    gl->SetTextureStageState(0, TextureStageState::AlphaArg1, TaDiffuse);
    // SetUp switched culling off for the other tests, so the mode has to be set again here.
    ASSERT_TRUE(gl->SetRenderState(RenderState::CullMode, CullCcw));
    ASSERT_TRUE(gl->Clear(ClearTarget, 0, 1.0f, 0));
    // DrawIndexed does not move vertices as DrawQuad does, so the half-pixel shift is written into
    // the corners: -0.5 to 3.5 covers pixels 0 to 3.
    const ScreenVertex v[4] = {{-0.5f, -0.5f, 0, 1, 0xFFFFFFFFu, 0, 0},
                               {3.5f, -0.5f, 0, 1, 0xFFFFFFFFu, 0, 0},
                               {3.5f, 3.5f, 0, 1, 0xFFFFFFFFu, 0, 0},
                               {-0.5f, 3.5f, 0, 1, 0xFFFFFFFFu, 0, 0}};
    const std::uint16_t clockwise[3] = {0, 1, 3};        // top-left, top-right, bottom-left
    const std::uint16_t counterClockwise[3] = {1, 2, 3}; // reversed below
    // Corners 1, 2, 3 are top-right, bottom-right, bottom-left. Swapping the last two gives 1, 3,
    // 2, which turns counter-clockwise on the screen, and this is the order that is drawn.
    const std::uint16_t reversed[3] = {counterClockwise[0], counterClockwise[2],
                                       counterClockwise[1]};
    ASSERT_TRUE(DrawIndexed(v, 4, clockwise, 3));
    ASSERT_TRUE(DrawIndexed(v, 4, reversed, 3));
    ReadFrame();
    // The shared diagonal runs through the pixels where x + y is 3. Pixel (0, 0) lies well inside
    // the first triangle and (3, 3) well inside the second, so neither check depends on how edges
    // are filled.
    EXPECT_EQ(Pixel(0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(Pixel(3, 3), 0u);
}

// The fixture's device is made without a depth buffer, so this test builds a layer of its own and
// repeats the setup steps it needs.
TEST(GlGraphicsDepthTest, NearerQuadsHideFartherOnesWithADepthBuffer) {
    platform::SetEnvironment("SDL_VIDEODRIVER", "offscreen");
    GlOptions options;
    options.hiddenWindow = true;
    auto gl = CreateGlGraphics(options);
    ASSERT_TRUE(gl->OpenAdapter()) << gl->LastError();
    PresentParams p = TinyParams(4, 4);
    p.depthBuffer = true;
    p.depthFormat = Format::D24S8;
    ASSERT_TRUE(gl->CreateDevice(p, VertexProcessing::Hardware)) << gl->LastError();
    std::uint32_t z = 0;
    // Nothing has set ZEnable yet, so this reads the value the device starts with when it is
    // created with a depth buffer.
    ASSERT_TRUE(gl->GetRenderState(RenderState::ZEnable, z));
    EXPECT_EQ(z, ZbTrue);
    // Depth is cleared to 1.0, the far end, so both quads, at 0.2 and 0.8, are nearer than the
    // empty buffer.
    ASSERT_TRUE(gl->Clear(ClearTarget | ClearZBuffer | ClearStencil, 0, 1.0f, 0));
    gl->SetRenderState(RenderState::CullMode, CullNone);
    gl->SetTextureStageState(0, TextureStageState::ColorOp, TopSelectArg1);
    gl->SetTextureStageState(0, TextureStageState::ColorArg1, TaDiffuse);
    // A vertex is 28 bytes: four floats for position, one 32-bit colour and two texture
    // coordinates. The size here, sizeof v and the stride given to SetStreamSource must agree.
    const BufferId vb = gl->CreateVertexBuffer(8 * 28, UsageDynamic, FvfScreenColorTex1);
    const BufferId ib = gl->CreateIndexBuffer(12 * 2, UsageDynamic);
    const ScreenVertex v[8] = {
        {-0.5f, -0.5f, 0.2f, 1, 0xFFFF0000u, 0, 0}, {3.5f, -0.5f, 0.2f, 1, 0xFFFF0000u, 0, 0},
        {3.5f, 3.5f, 0.2f, 1, 0xFFFF0000u, 0, 0},   {-0.5f, 3.5f, 0.2f, 1, 0xFFFF0000u, 0, 0},
        {-0.5f, -0.5f, 0.8f, 1, 0xFF00FF00u, 0, 0}, {3.5f, -0.5f, 0.8f, 1, 0xFF00FF00u, 0, 0},
        {3.5f, 3.5f, 0.8f, 1, 0xFF00FF00u, 0, 0},   {-0.5f, 3.5f, 0.8f, 1, 0xFF00FF00u, 0, 0},
    };
    const std::uint16_t idx[12] = {0, 1, 3, 1, 2, 3, 4, 5, 7, 5, 6, 7};
    void* data = nullptr;
    ASSERT_TRUE(gl->LockBuffer(vb, 0, sizeof v, LockDiscard, data));
    std::memcpy(data, v, sizeof v);
    ASSERT_TRUE(gl->UnlockBuffer(vb));
    ASSERT_TRUE(gl->LockBuffer(ib, 0, sizeof idx, LockDiscard, data));
    std::memcpy(data, idx, sizeof idx);
    ASSERT_TRUE(gl->UnlockBuffer(ib));
    ASSERT_TRUE(gl->BeginScene());
    ASSERT_TRUE(gl->SetStreamSource(0, vb, 28));
    ASSERT_TRUE(gl->SetIndices(ib));
    ASSERT_TRUE(gl->SetFvf(FvfScreenColorTex1));
    // The near red quad first, then the far green one at the same place.
    ASSERT_TRUE(gl->DrawIndexedPrimitive(PrimitiveType::TriangleList, 0, 0, 8, 0, 4));
    ASSERT_TRUE(gl->EndScene());
    std::uint32_t frame[16];
    ASSERT_TRUE(gl->ReadBackBuffer(frame, 4, 4));
    // Index 5 is pixel (1, 1) of the 4 x 4 frame.
    EXPECT_EQ(frame[5], 0xFFFF0000u);
}

// Present shows the frame (and never waits); a reset to another size keeps the
// textures, restores the default states and reads back at the new size.
TEST_F(GlGraphicsTest, PresentAndResetKeepTexturesAndRestoreDefaultStates) {
    const std::uint32_t texel = 0xFF123456u;
    const TextureId t = MakeTexture(Format::A8R8G8B8, 1, 1, &texel);
    ASSERT_TRUE(gl->Clear(ClearTarget, 0xFF00FF00u, 1.0f, 0));
    // Closes the scene SetUp opened, before the frame is presented.
    ASSERT_TRUE(gl->EndScene());
    EXPECT_EQ(gl->Present(), DeviceStatus::Ok);
    EXPECT_EQ(gl->TestCooperativeLevel(), DeviceStatus::Ok);
    EXPECT_TRUE(gl->ReadCaps());

    // Moves the state off its default, so that reading 0 after the reset shows it was restored.
    ASSERT_TRUE(gl->SetRenderState(RenderState::AlphaBlendEnable, 1));
    ASSERT_EQ(gl->Reset(TinyParams(6, 3)), DeviceStatus::Ok) << gl->LastError();
    // Starts at 7, which is neither the value just set nor the default, so a call that returned
    // true without writing would be noticed.
    std::uint32_t value = 7;
    ASSERT_TRUE(gl->GetRenderState(RenderState::AlphaBlendEnable, value));
    EXPECT_EQ(value, 0u);
    ASSERT_TRUE(gl->GetRenderState(RenderState::TextureFactor, value));
    EXPECT_EQ(value, 0xFFFFFFFFu);

    // The reset has dropped the states set by SetUp and the scene is closed, so both are set up
    // again before drawing.
    SelectTexture();
    gl->SetRenderState(RenderState::CullMode, CullNone);
    ASSERT_TRUE(gl->SetTexture(0, t)) << "textures survive a reset";
    ASSERT_TRUE(gl->BeginScene());
    ASSERT_TRUE(gl->Clear(ClearTarget, 0, 1.0f, 0));
    // DrawQuad still fills the vertex and index buffers made in SetUp, so this also needs them to
    // outlive the reset.
    ASSERT_TRUE(DrawQuad(5, 2, 6, 3, 0xFFFFFFFFu));
    ASSERT_TRUE(gl->EndScene());
    // ReadFrame always asks for 16 x 8, so the 6 x 3 frame is read directly into 18 words. Index
    // 17 is 2 * 6 + 5, the pixel (5, 2) that the quad covers.
    std::vector<std::uint32_t> small(18);
    ASSERT_TRUE(gl->ReadBackBuffer(small.data(), 6, 3));
    EXPECT_EQ(small[17], texel) << "bottom-right pixel of the new size";
    EXPECT_EQ(small[0], 0u);
    EXPECT_EQ(gl->Present(), DeviceStatus::Ok);

    // The device goes before the adapter. In between, calls that need a device must report
    // failure, and TearDown later destroys a layer that is already closed.
    gl->ReleaseDevice();
    EXPECT_FALSE(gl->HasDevice());
    EXPECT_EQ(gl->Present(), DeviceStatus::Failed);
    EXPECT_FALSE(gl->Clear(ClearTarget, 0, 1.0f, 0));
    gl->CloseAdapter();
    EXPECT_FALSE(gl->IsAdapterOpen());
}

} // namespace
} // namespace pyrelume::testing
