// libFuzzer target for effect settings: the first 136 bytes of the input are one effect
// record (a shorter input leaves the rest zero, as a short ".pss" record does). The
// effect is launched through the particle manager in the middle of a 1024 x 768 screen,
// run for 300 ticks of 0.02 s, and drawn through a SpriteCanvas on the recording
// graphics layer after every 100 ticks. Crashes, hangs, sanitizer reports and any vertex
// that is not finite are findings: whatever a record holds, nothing but finite
// geometry may reach the device.
//
// Bytes after the record add emitter offsets (two int16 each, up to eight), so that the
// emitter choice and spread births are reached too.
#include "FuzzDrawChecks.h"

#include "particles/EffectSettings.h"
#include "particles/ParticleManager.h"
#include "particles/ParticleSystem.h"
#include "particles/Random.h"
#include "show/SpriteCanvasTarget.h"
#include "render/Image.h"
#include "render/RecordingGraphics.h"
#include "render/RenderDevice.h"
#include "render/SpriteCanvas.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace {

using namespace pyrelume;

constexpr int Ticks = 300;
constexpr int TicksPerFrame = 100;
constexpr float Dt = 0.02f;
constexpr int MaxExtraEmitters = 8;

std::int16_t ReadInt16(const std::uint8_t* p) {
    return static_cast<std::int16_t>(std::uint16_t{p[0]} | (std::uint16_t{p[1]} << 8));
}

// The device, canvas and picture are the same for every input; only the records of
// the draws are cleared between inputs.
struct Stage {
    RecordingGraphics graphics;
    RenderDevice device{graphics};
    SpriteCanvas canvas;
    Image picture{&device};

    Stage() {
        canvas.SetPublisher(&device);
        fuzz::Require(device.Initialize(), "the recording device initialises");
        // Like the particle picture of the default content: one texture of four
        // patterns, whose visible part is smaller than the cell.
        picture.SetMipMapping(false);
        picture.SetTextureWidth(64);
        picture.SetTextureHeight(64);
        picture.SetTextureCount(1);
        picture.SetPatternSize(32, 32);
        picture.SetVisibleSize(24, 24);
        picture.InitializeTextures();
        fuzz::Require(picture.TextureState() == tsReady, "the fuzz picture has its texture");
    }
};

Stage& TheStage() {
    static Stage stage;
    return stage;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Stage& stage = TheStage();
    stage.graphics.ClearRecords();
    // Every input starts from the program's first random number, so a finding replays.
    SetRandomFloatSeed(0);
    SeedRandomInt(1);

    const std::span<const std::uint8_t> bytes(data, size);
    const EffectSettings settings = DecodeEffectSettings(bytes);

    ParticleManager manager;
    SpriteCanvasTarget particleCanvas(stage.canvas);
    manager.SetCanvas(&particleCanvas);
    ParticleSystem* effect = manager.LaunchSettings(settings, &stage.picture, Point2(512, 384));
    fuzz::Require(effect != nullptr, "an empty manager launches an effect");
    if (size > EffectSettingsSize) {
        const std::size_t extra = (size - EffectSettingsSize) / 4;
        for (std::size_t i = 0; i < extra && i < MaxExtraEmitters; ++i) {
            const std::uint8_t* p = data + EffectSettingsSize + 4 * i;
            effect->AddEmitter(EmitterOffset{ReadInt16(p), ReadInt16(p + 2)});
        }
        effect->Start();
    }

    stage.device.OnRender = [&](RenderDevice&) { manager.Draw(0, 0); };
    for (int tick = 1; tick <= Ticks; ++tick) {
        manager.Update(Dt);
        if (tick % TicksPerFrame != 0) continue;
        fuzz::Require(stage.device.Render(0, true), "a frame renders on the recording device");
        fuzz::RequireFiniteVertices(stage.graphics);
        stage.graphics.ClearRecords();
    }
    stage.device.OnRender = nullptr;
    return 0;
}
