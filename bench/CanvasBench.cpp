// The CPU side of drawing particles: culling, corners, colours and batching through the
// sprite canvas into the recording graphics layer (no GPU, nothing rasterised).
#include "BenchSupport.h"

#include "particles/ParticleCanvas.h"
#include "particles/Random.h"
#include "base/Colors.h"
#include "base/Vectors.h"
#include "render/Image.h"
#include "render/PatternGeometry.h"
#include "render/RecordingGraphics.h"
#include "render/RenderDevice.h"
#include "render/SpriteCanvas.h"
#include "show/SpriteCanvasTarget.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace pyrelume::bench {
namespace {

// A recording device with a 32 x 32 sprite of 16 patterns (the shape of the default
// particle picture) and one full effect of it, opened over the screen. The recording
// layer accepts every batch and keeps none of it: what is measured is the canvas.
template <class Canvas = SpriteCanvas> struct CanvasScene {
    RecordingGraphics graphics;
    RenderDevice device{graphics};
    Canvas canvas;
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
template <class Canvas>
void DrawScenes(benchmark::State& state, CanvasScene<Canvas>& scene,
                const std::function<void()>& draw) {
    scene.device.OnRender = [&](RenderDevice&) { draw(); };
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
    DrawScenes(state, scene, [&] { scene.effect->Draw(target, 0, 0); });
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
    DrawScenes(state, scene, [&] { scene.effect->Draw(target, 0, 0); });
}
BENCHMARK(BM_CanvasSprites);

// Keeps the runs of sprites an effect hands it, instead of drawing them.
class SpriteKeeper final : public ParticleCanvas {
public:
    explicit SpriteKeeper(RenderDevice& device) : device_(device) {}
    int ScreenWidth() const override { return device_.Width(); }
    int ScreenHeight() const override { return device_.Height(); }
    int PatternWidth(const Image& picture) const override { return picture.PatternWidth(); }
    int PatternHeight(const Image& picture) const override { return picture.PatternHeight(); }
    void DrawImageRotated(Image*, std::uint32_t color, double x, double y, double angle,
                          double scale, int pattern, std::uint32_t) override {
        sprites.push_back({static_cast<float>(x), static_cast<float>(y), static_cast<float>(angle),
                           static_cast<float>(scale), pattern, color});
    }
    void DrawSprites(Image*, std::span<const SpriteInstance> run, std::uint32_t) override {
        sprites.insert(sprites.end(), run.begin(), run.end());
    }
    std::vector<SpriteInstance> sprites;

private:
    RenderDevice& device_;
};

// A sprite canvas that is handed finished quads: corners, texture coordinates and
// colours worked out before the run. It only writes them into the batch, as every
// quad of the canvas is written, and the batch goes to the graphics layer as always.
class FinishedQuads final : public SpriteCanvas {
public:
    struct Corners {
        FloatLanes x;
        FloatLanes y;
        std::uint32_t color;
    };

    void Write(Image* picture, const std::vector<Corners>& quads, const Quad& texCoords,
               std::uint32_t effect) {
        std::size_t next = 0;
        while (next < quads.size()) {
            const int room = BeginQuads(picture, 0, effect);
            if (room == 0) return;
            const std::size_t n = std::min(quads.size() - next, static_cast<std::size_t>(room));
            QuadWriter writer = Writer();
            for (std::size_t i = next; i < next + n; ++i) {
                const std::uint32_t c = quads[i].color;
                const std::uint32_t colors[4] = {c, c, c, c};
                writer.Put(quads[i].x, quads[i].y, texCoords, colors);
            }
            QuadsWritten(static_cast<int>(n));
            next += n;
        }
    }
};

// BM_CanvasQuadWrites: the quads of the same scene, finished before the run, only
// written into the batch and handed on to the graphics layer.
// No canvas path that builds these 112-byte quads on the processor can be faster:
// the floor that BM_CanvasSprites is measured against.
void BM_CanvasQuadWrites(benchmark::State& state) {
    CanvasScene<FinishedQuads> scene;
    if (!scene.Start()) {
        state.SkipWithError("the recording device did not start");
        return;
    }
    SpriteKeeper keeper(scene.device);
    scene.effect->Draw(keeper, 0, 0);
    std::vector<FinishedQuads::Corners> quads;
    quads.reserve(keeper.sprites.size());
    const auto w = static_cast<float>(scene.picture.VisibleWidth());
    const auto h = static_cast<float>(scene.picture.VisibleHeight());
    for (const SpriteInstance& s : keeper.sprites) {
        const Quad corners = RotatedQuad(Point2(s.x, s.y), Point2(w, h), Point2(w * 0.5f, h * 0.5f),
                                         s.angle, s.scale);
        FinishedQuads::Corners quad{};
        for (std::size_t k = 0; k < 4; ++k) {
            quad.x[k] = corners[k].x;
            quad.y[k] = corners[k].y;
        }
        quad.color = DeviceColorFromPacked(s.color);
        quads.push_back(quad);
    }
    PatternRequest request;
    Quad texCoords;
    int texture = -1;
    if (!scene.picture.PatternTexCoords(request, texCoords, texture) || texture != 0) {
        state.SkipWithError("the picture has no first pattern");
        return;
    }
    DrawScenes(state, scene, [&] {
        scene.canvas.Write(&scene.picture, quads, texCoords, scene.effect->Settings().Effect);
    });
}
BENCHMARK(BM_CanvasQuadWrites);

} // namespace
} // namespace pyrelume::bench
