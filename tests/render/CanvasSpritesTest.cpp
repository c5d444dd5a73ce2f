// The sprite canvas's run path (DrawSprites) against its one-quad path
// (DrawImageRotated): the same runs drawn both ways, on two recording devices, must give
// the same draws, vertex for vertex, with the same states and textures, whatever the
// sprites hold: edge values that place no quad, patterns out of range and across
// textures, angles that repeat and change, runs longer than a batch.
#include "render/Image.h"
#include "render/RecordingGraphics.h"
#include "render/RenderDevice.h"
#include "render/SpriteCanvas.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace pyrelume {
namespace {

// A recording device, its canvas and a picture of 16 patterns of 32 x 32 (visible
// 30 x 28) on four 64 x 64 textures.
struct Scene {
    RecordingGraphics graphics;
    RenderDevice device{graphics};
    SpriteCanvas canvas;
    std::unique_ptr<Image> picture;

    Scene() {
        canvas.SetPublisher(&device);
        device.Initialize();
        picture = std::make_unique<Image>(&device);
        picture->SetMipMapping(false);
        picture->SetTextureWidth(64);
        picture->SetTextureHeight(64);
        picture->SetTextureCount(4);
        picture->SetPatternSize(32, 32);
        picture->SetVisibleSize(30, 28);
        picture->InitializeTextures();
    }
};

std::vector<SpriteInstance> EdgeSprites() {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<SpriteInstance> sprites = {
        {100.0f, 100.0f, 0.0f, 1.0f, 0, 0xFFFFFFFFu},
        {100.5f, 99.25f, 0.0f, 2.5f, 1, 0x80402010u},    // same angle as before
        {-3.0f, 700.0f, 0.7f, 0.1f, 5, 0x01020304u},     // second texture
        {10.0f, 10.0f, nan, 1.0f, 2, 0xFFFFFFFFu},       // angle not a number
        {10.0f, 10.0f, 0.3f, nan, 2, 0xFFFFFFFFu},       // scale not a number
        {nan, 10.0f, 0.3f, 1.0f, 2, 0xFFFFFFFFu},        // position not a number
        {10.0f, 10.0f, 0.3f, 3e38f, 2, 0xFFFFFFFFu},     // corners overflow
        {10.0f, inf, 0.3f, 1.0f, 2, 0xFFFFFFFFu},        // position infinite
        {500.0f, 300.0f, -2.0f, 0.0f, 3, 0xFF00FF00u},   // scale 0: a quad of one point
        {500.0f, 300.0f, -2.0f, -1.0f, 99, 0xFF00FF00u}, // pattern past the last
        {500.0f, 300.0f, 6.0f, 1.0f, -7, 0x00FF00FFu},   // pattern below the first
        {1e6f, -1e6f, 100.0f, 1.0f, 15, 0x12345678u},    // far off: placed all the same
    };
    // A run longer than one batch (682 quads), over every pattern and many angles.
    for (int i = 0; i < 1500; ++i)
        sprites.push_back({static_cast<float>(i % 1024), static_cast<float>(i % 768),
                           static_cast<float>(i / 3) * 0.01f, 0.5f + 0.001f * i, (i / 97) % 16,
                           0xFF000000u | static_cast<std::uint32_t>(i)});
    return sprites;
}

void ExpectSameDraws(const RecordingGraphics& got, const RecordingGraphics& want) {
    ASSERT_EQ(got.draws.size(), want.draws.size());
    for (std::size_t d = 0; d < got.draws.size(); ++d) {
        const auto& a = got.draws[d];
        const auto& b = want.draws[d];
        EXPECT_EQ(a.texture, b.texture) << "draw " << d;
        EXPECT_EQ(a.primitiveCount, b.primitiveCount) << "draw " << d;
        EXPECT_EQ(a.indices, b.indices) << "draw " << d;
        ASSERT_EQ(a.vertices.size(), b.vertices.size()) << "draw " << d;
        EXPECT_EQ(std::memcmp(a.vertices.data(), b.vertices.data(),
                              a.vertices.size() * sizeof(ScreenVertex)),
                  0)
            << "draw " << d;
        EXPECT_EQ(a.renderStates, b.renderStates) << "draw " << d;
        EXPECT_EQ(a.stage0, b.stage0) << "draw " << d;
    }
}

TEST(CanvasSpritesTest, ARunDrawsWhatOneQuadAtATimeDraws) {
    struct Transform {
        float scale, x, y;
    };
    const std::vector<SpriteInstance> sprites = EdgeSprites();
    // As drawn on the stage, and on a 1920 x 1080 back buffer, fitted and letterboxed.
    for (const Transform t : {Transform{1.0f, 0.0f, 0.0f}, Transform{1.40625f, 0.0f, 0.0f},
                              Transform{1.40625f, 240.0f, 0.0f}})
        for (const std::uint32_t effect : {1284u, 0x7FFFFFF0u}) {
            Scene runs;
            Scene single;
            runs.canvas.SetStageTransform(t.scale, t.x, t.y);
            single.canvas.SetStageTransform(t.scale, t.x, t.y);
            runs.device.OnRender = [&](RenderDevice&) {
                // In three runs of uneven length, as a caller's buffer would hand them.
                const std::span<const SpriteInstance> all(sprites);
                runs.canvas.DrawSprites(runs.picture.get(), all.first(5), effect);
                runs.canvas.DrawSprites(runs.picture.get(), all.subspan(5, 700), effect);
                runs.canvas.DrawSprites(runs.picture.get(), all.subspan(705), effect);
            };
            single.device.OnRender = [&](RenderDevice&) {
                for (const SpriteInstance& s : sprites)
                    single.canvas.DrawImageRotated(single.picture.get(), s.color, s.x, s.y, s.angle,
                                                   s.scale, s.pattern, effect);
            };
            runs.device.Render(0, true);
            single.device.Render(0, true);
            ASSERT_GT(single.graphics.draws.size(), 4u) << "texture changes and full batches";
            ExpectSameDraws(runs.graphics, single.graphics);
        }
}

TEST(CanvasSpritesTest, NothingWithoutAPictureOrACanvas) {
    const std::vector<SpriteInstance> sprites = EdgeSprites();
    Scene scene;
    scene.device.OnRender = [&](RenderDevice&) {
        scene.canvas.DrawSprites(nullptr, sprites, 1284);
    };
    scene.device.Render(0, true);
    EXPECT_TRUE(scene.graphics.draws.empty());

    SpriteCanvas detached; // never initialised
    detached.DrawSprites(scene.picture.get(), sprites, 1284);
    EXPECT_EQ(detached.BatchVertexCount(), 0);
}

} // namespace
} // namespace pyrelume
