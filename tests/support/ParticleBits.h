// Comparing two effects' live particles bit for bit (a NaN equals the same NaN).
#pragma once

#include "particles/ParticleSystem.h"

#include <cstring>

namespace pyrelume {

inline bool SameParticleBits(const ParticleSystem& a, const ParticleSystem& b) {
    const ParticleView pa = a.Particles();
    const ParticleView pb = b.Particles();
    if (pa.size() != pb.size()) return false;
    for (std::size_t i = 0; i < pa.size(); ++i) {
        const Particle x = pa[i];
        const Particle y = pb[i];
        if (std::memcmp(&x, &y, sizeof x) != 0) return false;
    }
    return true;
}

} // namespace pyrelume
