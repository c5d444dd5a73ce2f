// The particle pass takes the directions to the reference points several particles at
// a time and the four colour channels at once; these cases check it against the
// one-particle rule, bit for bit, across pool sizes that leave partial groups and across
// deaths that shift the pool under it.
#include "particles/ParticleSystem.h"
#include "particles/Random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

namespace pyrelume {
namespace {

constexpr float Tick = 0.02f;

// The velocity one tick gives a particle, computed one particle at a time.
Point2 ExpectedVelocity(const Particle& before, Point2 origin, float dt) {
    const float vx = before.Position.x - (origin.x + before.SpawnOffset.x);
    const float vy = before.Position.y - (origin.y + before.SpawnOffset.y);
    const float len = std::sqrt(vx * vx + vy * vy);
    const float dx = len == 0.0f ? 0.0f : vx / len;
    const float dy = len == 0.0f ? 0.0f : vy / len;
    const float ax = dx * before.RadialAccel + -dy * before.TangentAccel;
    const float ay = dy * before.RadialAccel + dx * before.TangentAccel;
    Point2 v = before.Velocity;
    v.x = v.x + (ax * ParticleSystem::AccelScale) * dt;
    v.y = v.y + (ay * ParticleSystem::AccelScale) * dt;
    v.y = v.y + before.Weight * ParticleSystem::AccelScale * dt;
    return v;
}

// One colour channel after a tick, as the one-particle rule has it; counts the values
// that the clamp changed.
float ExpectedChannel(float value, float rate, float dt, int& clamped) {
    const float v = value + rate * dt;
    if (!(v >= 0.0f)) {
        ++clamped;
        return 0.0f;
    }
    if (v > 255.0f) {
        ++clamped;
        return 255.0f;
    }
    return v;
}

bool SameBits(float a, float b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(ParticlePassTest, DirectionsAndColoursMatchTheOneParticleRuleWhateverThePoolShape) {
    struct Case {
        const char* what;
        int particles;
        float speedMax; // 0: every particle starts on its reference point
        float lifeMin;  // lives spread up to 0.6 s: deaths on many ticks
    };
    const Case cases[] = {
        {"one particle", 1, 120.0f, 0.1f},           {"a group and one", 5, 120.0f, 0.1f},
        {"three groups less one", 11, 90.0f, 0.05f}, {"many, dying", 203, 150.0f, 0.02f},
        {"on the point at first", 9, 0.0f, 0.1f},
    };
    int clamped = 0;
    for (const Case& c : cases) {
        SetRandomFloatSeed(3);
        SeedRandomInt(3);
        EffectSettings s;
        s.EmitRate = 0;
        s.EmitDuration = 10.0f;
        s.LifeMin = c.lifeMin;
        s.LifeMax = 0.6f;
        s.MiddleTime = 0.5f;
        s.Spread = 2.0f * std::numbers::pi_v<float>;
        s.SpeedMax = c.speedMax;
        s.WeightMin = s.WeightMax = 1.0f;
        s.RadialAccelMin = -3.0f;
        s.RadialAccelMax = 2.0f;
        s.TangentAccelMin = -1.0f;
        s.TangentAccelMax = 4.0f;
        s.SizeStart = s.SizeMiddle = s.SizeEnd = 1.0f;
        // Colours that rise to white and fall to nothing: the sums overshoot both ends
        // of 0..255 now and then, so the clamp has work.
        s.ColorStart = 0x00000000u;
        s.ColorMiddle = 0xFFFFFFFFu;
        s.ColorEnd = 0x00000000u;
        s.ColorVariation = 1.0f;
        s.AlphaVariation = 1.0f;
        ParticleSystem e(c.particles);
        e.SetSettings(s);
        e.MoveTo({300, 200}, false);
        e.Start();
        for (int i = 0; i < c.particles; ++i)
            e.Emit();
        ASSERT_EQ(e.Count(), c.particles) << c.what;

        for (int tick = 0; tick < 40 && e.Count() > 0; ++tick) {
            // The effect drifts, so the reference points move with it.
            e.MoveTo({300.0f + 3.0f * static_cast<float>(tick), 200.0f}, false);
            const std::vector<Particle> before(e.Particles().begin(), e.Particles().end());
            const Point2 origin = e.Position();
            e.Update(Tick);
            std::size_t next = 0;
            for (const Particle& old : before) {
                if (!(old.Age + Tick < old.Life)) continue; // died on this tick
                ASSERT_LT(next, e.Particles().size()) << c.what;
                const Point2 want = ExpectedVelocity(old, origin, Tick);
                const Point2 got = e.Particles()[next].Velocity;
                EXPECT_TRUE(SameBits(got.x, want.x) && SameBits(got.y, want.y))
                    << c.what << ", tick " << tick << ", survivor " << next << ": (" << got.x
                    << ", " << got.y << ") instead of (" << want.x << ", " << want.y << ")";
                // The colour, except on the tick of the phase switch (new rates).
                const float age = old.Age + Tick;
                if (!(old.Age < old.SwitchAge && age >= old.SwitchAge)) {
                    const SmoothColor gotColor = e.Particles()[next].Color;
                    const float* rate = &old.ColorRate.r;
                    const float* before = &old.Color.r;
                    const float* after = &gotColor.r;
                    for (int ch = 0; ch < 4; ++ch) {
                        const float want = ExpectedChannel(before[ch], rate[ch], Tick, clamped);
                        EXPECT_TRUE(SameBits(after[ch], want))
                            << c.what << ", tick " << tick << ", survivor " << next << ", channel "
                            << ch << ": " << after[ch] << " instead of " << want;
                    }
                }
                ++next;
            }
            EXPECT_EQ(next, e.Particles().size()) << c.what;
        }
    }
    EXPECT_GT(clamped, 0) << "no channel reached an end of 0..255";
}

} // namespace
} // namespace pyrelume
