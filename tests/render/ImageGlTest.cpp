// A picture through real OpenGL with no display, and through the processor layer: its
// texture, drawn as one quad straight through the graphics layer, shows the stored
// colours in a read-back frame.
#include "GlGraphicsFixture.h"
#include "ImageTestSupport.h"

#include "render/Image.h"

#include <gtest/gtest.h>

namespace pyrelume {
namespace {

using ImageGlTest = testing::LayerFixture;

TEST_P(ImageGlTest, PatternOfAPictureFillsTheFrameWithItsColours) {
    // A 4x2 texture of two 2x2 patterns, stored A4R4G4B4 (converted on load). Pattern 0
    // is white; pattern 1 holds blue, green / red, grey.
    const auto data = test::RecordData(test::Header(ipcA4R4G4B4, 4, 2, 1, 2, 2, 2, 2),
                                       {0xFFFF, 0xFFFF, 0xF00F, 0xF0F0, //
                                        0xFFFF, 0xFFFF, 0xFF00, 0xF888});
    {
        RenderDevice device(*gl); // not started: the layer's device is already made
        Image image(&device);
        image.SetMipMapping(false);
        std::size_t position = 0;
        ASSERT_TRUE(image.ReadImageData(data, position)) << gl->LastError();
        EXPECT_EQ(image.TextureFormat(), Format::A8R8G8B8);

        std::array<Point2, 4> uv;
        int texture = -1;
        PatternRequest request;
        request.Pattern = 1;
        ASSERT_TRUE(image.PatternTexCoords(request, uv, texture));
        ASSERT_EQ(texture, 0);
        ASSERT_TRUE(gl->Clear(ClearTarget, 0xFF000000u, 1.0f, 0));
        SelectTexture();
        ASSERT_TRUE(image.BindTexture(0, texture));
        ASSERT_TRUE(
            DrawQuad(0, 0, kWidth, kHeight, 0xFFFFFFFFu, uv[0].x, uv[0].y, uv[2].x, uv[2].y));
        ASSERT_TRUE(gl->EndScene());
        ReadFrame();
        gl->SetTexture(0, NoTexture);
    }
    // Away from the quadrant borders, where point sampling could pick either texel.
    EXPECT_TRUE(testing::NearColor(Pixel(3, 1), 0xFF0000FFu)) << "top left: blue";
    EXPECT_TRUE(testing::NearColor(Pixel(12, 1), 0xFF00FF00u)) << "top right: green";
    EXPECT_TRUE(testing::NearColor(Pixel(3, 6), 0xFFFF0000u)) << "bottom left: red";
    EXPECT_TRUE(testing::NearColor(Pixel(12, 6), 0xFF888888u)) << "bottom right: grey";
}

INSTANTIATE_TEST_SUITE_P(Layers, ImageGlTest, ::testing::ValuesIn(testing::DrawingLayers()),
                         testing::LayerTestName);

} // namespace
} // namespace pyrelume
