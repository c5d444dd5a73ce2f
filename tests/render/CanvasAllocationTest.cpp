// The sprite canvas allocates nothing per draw: its arrays are made when it
// initialises; and frames drawn by the processor layer allocate nothing either. The
// test programs' global operator new counts its calls.
#include "AllocationCounter.h"
#include "render/CpuGraphics.h"
#include "render/Image.h"
#include "render/RecordingGraphics.h"
#include "render/RenderDevice.h"
#include "render/SpriteCanvas.h"

#include <gtest/gtest.h>

namespace pyrelume {
namespace {

TEST(CanvasAllocation, DrawsAllocateNothing) {
    RecordingGraphics graphics;
    RenderDevice device(graphics);
    SpriteCanvas canvas;
    canvas.SetPublisher(&device);
    ASSERT_TRUE(device.Initialize());

    Image picture(&device);
    picture.SetMipMapping(false);
    picture.SetTextureWidth(64);
    picture.SetTextureHeight(64);
    picture.SetPatternSize(16, 16);
    picture.SetVisibleSize(15, 13);
    picture.InitializeTextures();
    ASSERT_EQ(picture.TextureState(), tsReady);

    // The recording layer itself allocates for every state call and draw it records, so
    // the count runs over draws that only append to the batch: after the first quad of
    // the frame (state reset, effect, texture) and below the 682 quads of one batch.
    std::size_t allocations = 0;
    int frames = 0;
    device.OnRender = [&](RenderDevice&) {
        canvas.DrawImage(&picture, 0, 10, 10, EffectAlphaBlend);
        const std::size_t before = testing::AllocationCount();
        for (int i = 0; i < 600; ++i) {
            canvas.DrawImageRotated(&picture, 0xFF00FFFFu - static_cast<unsigned>(i), i * 1.5,
                                    i * 0.75, i * 0.01, 0.5 + i * 0.001, i % 20 - 2,
                                    EffectAlphaBlend);
        }
        canvas.DrawImage(&picture, 3, 500, 500, EffectAlphaBlend);
        allocations += testing::AllocationCount() - before;
        ++frames;
    };
    for (int frame = 0; frame < 5; ++frame)
        ASSERT_TRUE(device.Render(0, true));
    EXPECT_EQ(frames, 5);
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(graphics.DrawCallCount(), 5);
}

// Whole frames through the processor layer, on two threads: clear, several hundred
// sprites in several batches and effects (the sprite spans and the generic one),
// the end of the scene, present. Only the first frame may allocate.
TEST(CanvasAllocation, ProcessorFramesAllocateNothing) {
    CpuOptions options;
    options.hiddenWindow = true;
    options.threads = 2;
    auto graphics = CreateCpuGraphics(options);
    RenderDevice device(*graphics);
    device.SetSize(320, 240);
    SpriteCanvas canvas;
    canvas.SetPublisher(&device);
    ASSERT_TRUE(device.Initialize()) << graphics->LastError();

    Image picture(&device);
    picture.SetMipMapping(false);
    picture.SetTextureWidth(64);
    picture.SetTextureHeight(64);
    picture.SetPatternSize(16, 16);
    picture.SetVisibleSize(15, 13);
    picture.InitializeTextures();
    ASSERT_EQ(picture.TextureState(), tsReady);

    const std::uint32_t effects[] = {EffectAlphaBlend, MakeEffect(4, 1, 0), EffectAdd2x,
                                     MakeEffect(8, 9, 0)};
    device.OnRender = [&](RenderDevice&) {
        for (int i = 0; i < 900; ++i) {
            canvas.DrawImageRotated(&picture, 0xFF00FFFFu - static_cast<unsigned>(i),
                                    (i * 37) % 320, (i * 11) % 240, i * 0.01, 0.5 + i * 0.002,
                                    i % 20 - 2, effects[(i / 200) % 4]);
        }
        canvas.DrawImage(&picture, 3, 100, 100, EffectAlphaBlend);
    };
    ASSERT_TRUE(device.Render(0, true));
    ASSERT_TRUE(device.Flip());
    const std::size_t before = testing::AllocationCount();
    for (int frame = 0; frame < 20; ++frame) {
        ASSERT_TRUE(device.Render(0, true));
        ASSERT_TRUE(device.Flip());
    }
    EXPECT_EQ(testing::AllocationCount() - before, 0u);
}

} // namespace
} // namespace pyrelume
