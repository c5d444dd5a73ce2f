// Shared pieces of the benchmarks (see BenchSupport.h).
#include "BenchSupport.h"

#include "render/Image.h"

#include <numbers>

namespace pyrelume::bench {

EffectSettings LongLivedBurst() {
    EffectSettings s;
    s.Effect = 1284; // ordinary alpha blending
    s.FirstPattern = 0;
    s.LastPattern = 7;
    s.EmitRate = 100000;
    s.EmitDuration = 1.0f;
    // A life of days: at a tick of 0.02 s no benchmark reaches either the switch or
    // the end, so the pool stays full and every tick does the same work.
    s.LifeMin = 400000.0f;
    s.LifeMax = 500000.0f;
    s.MiddleTime = 0.5f;
    s.Direction = 0.0f;
    s.Spread = 2.0f * std::numbers::pi_v<float>;
    s.SpeedMin = 40.0f;
    s.SpeedMax = 300.0f;
    s.WeightMin = 0.5f;
    s.WeightMax = 1.0f;
    s.RadialAccelMin = -2.0f;
    s.RadialAccelMax = -1.0f;
    s.TangentAccelMin = -1.0f;
    s.TangentAccelMax = 1.0f;
    s.SizeStart = 0.8f;
    s.SizeMiddle = 0.6f;
    s.SizeEnd = 0.2f;
    s.SizeVariation = 0.5f;
    s.RotationStart = 0.0f;
    s.RotationMiddle = 6.0f;
    s.RotationEnd = 12.0f;
    s.RotationVariation = 1.0f;
    s.ColorStart = 0xFFD0F4FFu;
    s.ColorMiddle = 0xFF40B0FFu;
    s.ColorEnd = 0x000060FFu;
    s.ColorVariation = 0.3f;
    s.AlphaVariation = 0.2f;
    return s;
}

void MakeSpritePicture(Image& picture) {
    picture.SetMipMapping(false);
    picture.SetTextureWidth(128);
    picture.SetTextureHeight(128);
    picture.SetTextureCount(1);
    picture.SetPatternSize(32, 32);
    picture.SetVisibleSize(32, 32);
    picture.InitializeTextures();
}

void FillPool(ParticleSystem& effect) {
    effect.Start();
    while (effect.Count() < effect.Capacity())
        effect.Emit();
    effect.Stop(false);
}

std::unique_ptr<ParticleSystem> FullEffect(const EffectSettings& settings, Point2 position,
                                           int spreadTicks) {
    auto effect = std::make_unique<ParticleSystem>(kPoolSize);
    effect->SetSettings(settings);
    effect->MoveTo(position, false);
    FillPool(*effect);
    for (int i = 0; i < spreadTicks; ++i)
        effect->Update(kTick);
    return effect;
}

} // namespace pyrelume::bench
