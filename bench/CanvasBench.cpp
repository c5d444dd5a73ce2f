// The CPU side of drawing particles: culling, corners, colours and batching through the
// sprite canvas into the recording graphics layer (no GPU, nothing rasterised).
#include "BenchSupport.h"

#include "particles/ParticleCanvas.h"
#include "particles/Random.h"
#include "render/Image.h"
#include "render/RecordingGraphics.h"
#include "render/RenderDevice.h"
#include "render/SpriteCanvas.h"
#include "show/SpriteCanvasTarget.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace pyrelume::bench {
namespace {

// A recording device with a 32 x 32 sprite of 16 patterns (the shape of the default
// particle picture) and one full effect of it, opened over the screen. The recording
// layer accepts every batch and keeps none of it: what is measured is the canvas.
struct CanvasScene {
    RecordingGraphics graphics;
    RenderDevice device{graphics};
    SpriteCanvas canvas;
    Image picture{&device};
    std::unique_ptr<ParticleSystem> effect;

    bool Start() {
        graphics.keepDrawContents = false;
        device.SetSize(1024, 768);
        canvas.SetPublisher(&device);
        if (!device.Initialize() || !canvas.Initialized()) return false;
        MakeSpritePicture(picture);
        SetRandomFloatSeed(1);
        SeedRandomInt(1);
        // 60 ticks (1.2 s) open the burst to a radius of up to about 360 pixels: all on
        // screen.
        effect = FullEffect(LongLivedBurst(), Point2(512.0f, 384.0f), 60);
        effect->SetImage(&picture);
        return true;
    }
};

// Hands the sprite canvas one DrawImageRotated call per particle: the path every quad
// took before sprites went to the canvas in runs. The baseline of BM_CanvasSprites.
class OneAtATime final : public ParticleCanvas {
public:
    explicit OneAtATime(SpriteCanvas& canvas) : canvas_(canvas) {}
    int ScreenWidth() const override { return canvas_.Device()->Width(); }
    int ScreenHeight() const override { return canvas_.Device()->Height(); }
    int PatternWidth(const Image& picture) const override { return picture.PatternWidth(); }
    int PatternHeight(const Image& picture) const override { return picture.PatternHeight(); }
    void DrawImageRotated(Image* image, std::uint32_t color, double x, double y, double angle,
                          double scale, int pattern, std::uint32_t effect) override {
        canvas_.DrawImageRotated(image, color, x, y, angle, scale, pattern, effect);
    }

private:
    SpriteCanvas& canvas_;
};

// Draws the scene through `target` once per iteration (one scene, ending with its
// flush). Items are the quads that reach the graphics layer (counter "quads" per scene),
// so a particle the canvas skips is not counted as drawn.
void DrawScenes(benchmark::State& state, CanvasScene& scene, ParticleCanvas& target) {
    scene.device.OnRender = [&](RenderDevice&) { scene.effect->Draw(target, 0, 0); };
    scene.graphics.ClearRecords();
    scene.device.Render(0, true);
    std::int64_t perScene = 0;
    for (const RecordingGraphics::DrawRecord& draw : scene.graphics.draws)
        perScene += draw.primitiveCount / 2;
    if (perScene != scene.effect->Count()) {
        state.SkipWithError("not every particle of the scene reached the graphics layer");
        return;
    }
    for (auto _ : state) {
        scene.graphics.ClearRecords();
        scene.device.Render(0, true);
    }
    state.SetItemsProcessed(state.iterations() * perScene);
    state.counters["quads"] = static_cast<double>(perScene);
}

// BM_CanvasRotated: every live particle of the effect becomes a DrawImageRotated quad,
// one call chain per quad.
void BM_CanvasRotated(benchmark::State& state) {
    CanvasScene scene;
    if (!scene.Start()) {
        state.SkipWithError("the recording device did not start");
        return;
    }
    OneAtATime target(scene.canvas);
    DrawScenes(state, scene, target);
}
BENCHMARK(BM_CanvasRotated);

// BM_CanvasSprites: the same scene as the show draws it: the effect hands the canvas
// runs of sprites, placed into the batch in one loop.
void BM_CanvasSprites(benchmark::State& state) {
    CanvasScene scene;
    if (!scene.Start()) {
        state.SkipWithError("the recording device did not start");
        return;
    }
    SpriteCanvasTarget target(scene.canvas);
    DrawScenes(state, scene, target);
}
BENCHMARK(BM_CanvasSprites);

} // namespace
} // namespace pyrelume::bench
