// The engine's results pinned to the bit: a scripted show of effects with emitters,
// trails, moves, pattern animation across textures, phase switches, deaths in the
// middle of pools and both draw orders, run through the particle manager and drawn
// through the sprite canvas into the recording graphics layer. Every particle field is
// folded into one digest, every vertex, index and texture of every draw into another.
//
// The storage, the update pass and the quad path may be rewritten for speed; what they
// produce may not change by one rounding, and these digests say so when it does. The
// two are apart so that a change in how corners are turned (the sine used, say) cannot
// hide a change in the particles. When a change of results is intended, print the new
// digest (the failure message shows it) and say in the commit why it changed.
#include "base/Lanes.h"
#include "particles/ParticleManager.h"
#include "particles/ParticleSystem.h"
#include "particles/Random.h"
#include "render/Image.h"
#include "render/RecordingGraphics.h"
#include "render/RenderDevice.h"
#include "render/SpriteCanvas.h"
#include "show/SpriteCanvasTarget.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <numbers>
#include <string>
#include <tuple>

namespace pyrelume {
namespace {

// FNV-1a, 64 bits: enough to tell any two runs apart, and no library needed.
class Digest {
public:
    void Add(const void* data, std::size_t size) {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        for (std::size_t i = 0; i < size; ++i) {
            value_ ^= bytes[i];
            value_ *= 0x100000001B3ull;
        }
    }
    template <typename T> void Add(const T& v) { Add(&v, sizeof v); }
    std::uint64_t Value() const { return value_; }

private:
    std::uint64_t value_ = 0xCBF29CE484222325ull;
};

EffectSettings Burst() {
    EffectSettings s;
    s.Effect = 1284;
    s.FirstPattern = 0;
    s.LastPattern = 15;
    s.EmitRate = 6000;
    s.EmitDuration = 0.3f;
    s.LifeMin = 0.2f;
    s.LifeMax = 1.6f;
    s.MiddleTime = 0.4f;
    s.Spread = 2.0f * std::numbers::pi_v<float>;
    s.SpeedMin = 30.0f;
    s.SpeedMax = 260.0f;
    s.WeightMin = -0.5f;
    s.WeightMax = 3.0f;
    s.RadialAccelMin = -4.0f;
    s.RadialAccelMax = 2.0f;
    s.TangentAccelMin = -3.0f;
    s.TangentAccelMax = 5.0f;
    s.SizeStart = 0.2f;
    s.SizeMiddle = 1.4f;
    s.SizeEnd = 0.1f;
    s.SizeVariation = 0.7f;
    s.RotationStart = -1.0f;
    s.RotationMiddle = 4.0f;
    s.RotationEnd = 9.0f;
    s.RotationVariation = 0.8f;
    s.ColorStart = 0x20FFFFFFu;
    s.ColorMiddle = 0xFF30A0FFu;
    s.ColorEnd = 0x00002080u;
    s.ColorVariation = 0.9f;
    s.AlphaVariation = 0.6f;
    return s;
}

void AddParticles(Digest& digest, const ParticleSystem& effect) {
    digest.Add(effect.Count());
    for (const Particle& p : effect.Particles())
        digest.Add(p);
}

// Run with one thread and with two (the helper taking part at any particle count), so
// the split update must give what the single one gives; and with the tick taking four
// particles at a time and eight (where the processor has AVX2), so the wide form must
// give what the narrow one gives.
class ParticleGoldenTest : public ::testing::TestWithParam<std::tuple<int, int>> {
protected:
    void SetUp() override {
        if (!SetWideLanes(Lanes() == 8))
            GTEST_SKIP() << "this processor has no eight-lane tick (AVX2)";
    }
    void TearDown() override { SetWideLanes(true); }
    int Threads() const { return std::get<0>(GetParam()); }
    int Lanes() const { return std::get<1>(GetParam()); }
};

TEST_P(ParticleGoldenTest, AScriptedShowGivesTheSameBitsAsEver) {
    RecordingGraphics graphics;
    RenderDevice device(graphics);
    SpriteCanvas canvas;
    canvas.SetPublisher(&device);
    ASSERT_TRUE(device.Initialize());
    ASSERT_TRUE(canvas.Initialized());
    // Four patterns of 32 x 32 on each 64 x 64 texture: an animation of sixteen
    // patterns crosses three texture changes.
    Image picture(&device);
    picture.SetMipMapping(false);
    picture.SetTextureWidth(64);
    picture.SetTextureHeight(64);
    picture.SetTextureCount(4);
    picture.SetPatternSize(32, 32);
    picture.SetVisibleSize(30, 28);
    picture.InitializeTextures();
    ASSERT_EQ(picture.TextureCount(), 4);

    SetRandomFloatSeed(12345);
    SeedRandomInt(777);
    ParticleManager manager;
    manager.SetUpdateThreads(Threads(), 0);
    SpriteCanvasTarget target(canvas);
    manager.SetCanvas(&target);
    manager.SetImage(&picture);

    EffectSettings reversed = Burst();
    reversed.ReverseDrawOrder = 1;
    EffectSettings added = Burst();
    added.Effect = 0x7FFFFFF0; // additive 2x: another effect value in the batch
    added.MiddleTime = 0.0f;   // no first phase
    added.LastPattern = -1;
    EffectSettings aligned = Burst();
    aligned.AlignToMotion = 1;
    aligned.EmitDuration = 2.0f;
    aligned.EmitRate = 900;

    ParticleSystem* a = manager.LaunchSettings(Burst(), &picture, {300.0f, 300.0f});
    ParticleSystem* b = manager.LaunchSettings(reversed, &picture, {700.0f, 250.0f});
    ParticleSystem* c = manager.LaunchSettings(added, &picture, {500.0f, 500.0f});
    ParticleSystem* d = manager.LaunchSettings(aligned, &picture, {100.0f, 600.0f});
    ASSERT_TRUE(a && b && c && d);
    const EmitterOffset offsets[] = {{-40, 0}, {40, 0}, {0, -25}, {13, 17}};
    b->AddEmitters(offsets);
    d->AddEmitters(offsets);

    device.OnRender = [&](RenderDevice&) { manager.Draw(0, 0); };
    Digest particles;
    Digest draws;
    for (int tick = 0; tick < 120; ++tick) {
        // d flies across the screen, leaving a trail; b is carried, cloud and all.
        if (tick < 90) d->Move({7.5f, -3.25f}, false);
        if (tick == 20 || tick == 40) b->Move({-11.0f, 6.5f}, true);
        if (tick == 10) manager.LaunchSettings(Burst(), &picture, {900.0f, 120.0f});
        manager.Update(0.02f);
        for (int i = 0; i < manager.Count(); ++i)
            AddParticles(particles, *manager.EffectAt(i));
        if (tick % 6 == 0) {
            device.Render(0, true);
            for (const RecordingGraphics::DrawRecord& draw : graphics.draws) {
                draws.Add(draw.primitiveCount);
                draws.Add(draw.texture);
                draws.Add(draw.vertices.data(), draw.vertices.size() * sizeof(ScreenVertex));
                draws.Add(draw.indices.data(), draw.indices.size() * sizeof(std::uint16_t));
            }
            graphics.ClearRecords();
        }
    }
    EXPECT_EQ(manager.Count(), 1) << "the script should end with only d still emitting";
    EXPECT_EQ(particles.Value(), 0xaff414af9852e74eull)
        << std::hex << "particles 0x" << particles.Value();
    EXPECT_EQ(draws.Value(), 0x64a0c29d91aa0400ull) << std::hex << "draws 0x" << draws.Value();
}

INSTANTIATE_TEST_SUITE_P(ThreadsAndLanes, ParticleGoldenTest,
                         ::testing::Combine(::testing::Values(1, 2), ::testing::Values(4, 8)),
                         [](const ::testing::TestParamInfo<std::tuple<int, int>>& info) {
                             return std::string(std::get<0>(info.param) == 1 ? "OneThread"
                                                                             : "TwoThreads") +
                                    (std::get<1>(info.param) == 4 ? "FourLanes" : "EightLanes");
                         });

} // namespace
} // namespace pyrelume
