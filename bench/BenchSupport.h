// Shared pieces of the benchmarks: effect settings whose particles live through any
// run, pools filled to the brim, and the real show run headless through OpenGL.
#pragma once

#include "particles/EffectSettings.h"
#include "particles/ParticleSystem.h"

#include <memory>
#include <vector>

namespace pyrelume {
class Image;
}

namespace pyrelume::bench {

// The pool size of every effect the show launches and the most effects it runs.
constexpr int kPoolSize = 5000;
constexpr int kMaxEffects = 100;
// One process tick of the show.
constexpr float kTick = 0.02f;

// A burst in every direction with gravity, radial and tangential pull, size, rotation,
// colour and pattern animation, like the default content's stars but with a life so
// long that no particle dies and no phase switches during a benchmark.
EffectSettings LongLivedBurst();

// An effect at position with a full pool of kPoolSize particles of `settings`, not
// emitting any more, advanced `spreadTicks` ticks so that the cloud has opened.
std::unique_ptr<ParticleSystem> FullEffect(const EffectSettings& settings, Point2 position,
                                           int spreadTicks);

// Makes picture a 32 x 32 sprite of 16 patterns on one 128 x 128 texture (the shape of
// the default particle picture), textures made on its device.
void MakeSpritePicture(Image& picture);

// Fills an existing effect's pool to the brim and stops its emission.
void FillPool(ParticleSystem& effect);

} // namespace pyrelume::bench
