// The CPU side of drawing particles: culling, corners, colours and batching through the
// sprite canvas into the recording graphics layer (no GPU, nothing rasterised).
#include "BenchSupport.h"

#include "particles/Random.h"
#include "render/Image.h"
#include "render/RecordingGraphics.h"
#include "render/RenderDevice.h"
#include "render/SpriteCanvas.h"

#include <benchmark/benchmark.h>

namespace pyrelume::bench {
namespace {

// BM_CanvasRotated: every live particle of one full effect, spread over the screen,
// becomes a DrawImageRotated quad of a 32 x 32 sprite with 16 patterns (the shape of the
// default particle picture); each iteration is one scene, ending with its flush. Items
// are quads.
void BM_CanvasRotated(benchmark::State& state) {
    RecordingGraphics graphics;
    RenderDevice device(graphics);
    SpriteCanvas canvas;
    canvas.SetPublisher(&device);
    if (!device.Initialize() || !canvas.Initialized()) {
        state.SkipWithError("the recording device did not start");
        return;
    }
    Image picture(&device);
    picture.SetMipMapping(false);
    picture.SetTextureWidth(128);
    picture.SetTextureHeight(128);
    picture.SetTextureCount(1);
    picture.SetPatternSize(32, 32);
    picture.SetVisibleSize(32, 32);
    picture.InitializeTextures();

    SetRandomFloatSeed(1);
    SeedRandomInt(1);
    // 60 ticks (1.2 s) open the burst to a radius of up to about 360 pixels: all on screen.
    auto effect = FullEffect(LongLivedBurst(), Point2(512.0f, 384.0f), 60);
    effect->SetImage(&picture);

    device.OnRender = [&](RenderDevice&) { effect->Draw(&canvas, 0, 0); };
    std::int64_t quads = 0;
    for (auto _ : state) {
        device.Render(0, true);
        // The recording layer keeps a copy of every batch; forget them so that memory
        // stays flat.
        graphics.ClearRecords();
        quads += effect->Count();
    }
    state.SetItemsProcessed(quads);
}
BENCHMARK(BM_CanvasRotated);

} // namespace
} // namespace pyrelume::bench
