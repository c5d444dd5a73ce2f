// The running effect: births, emission schedule, the particle pass, movement, stop.
#include "particles/ParticleSystem.h"
#include "base/Lanes.h"
#include "particles/Random.h"

#include "AllocationCounter.h"

#include "ParticleBits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace pyrelume {
namespace {

constexpr float Tick = 0.02f;

// The float generator's t values from a fresh start, computed on their own here so
// that a test can say which draw landed in which field.
std::vector<float> FreshStartT(int n) {
    std::vector<float> t;
    std::uint32_t seed = 0;
    for (int i = 0; i < n; ++i) {
        seed = seed * 214013u + 2531011u;
        t.push_back(static_cast<float>(seed >> 16) / 65535.0f);
    }
    return t;
}

// Settings of a plain, steady effect: emits for 10 s, particles live 100 s and do not
// move, grow or change colour. Tests change what they look at.
EffectSettings Steady(int emitRate) {
    EffectSettings s;
    s.EmitRate = emitRate;
    s.EmitDuration = 10.0f;
    s.LifeMin = s.LifeMax = 100.0f;
    s.SizeStart = s.SizeMiddle = s.SizeEnd = 1.0f;
    s.MiddleTime = 0.5f;
    s.ColorStart = s.ColorMiddle = s.ColorEnd = 0xFFFFFFFFu;
    return s;
}

class ParticleSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedSeed_ = RandomFloatSeed();
        SetRandomFloatSeed(0);
        SeedRandomInt(7);
    }
    void TearDown() override { SetRandomFloatSeed(savedSeed_); }

    // Number of births in one Update, read from the steps of the float generator.
    static int BirthsIn(ParticleSystem& e, float dt) {
        const std::uint32_t before = RandomFloatSeed();
        e.Update(dt);
        std::uint32_t seed = before;
        int draws = 0;
        while (seed != RandomFloatSeed()) {
            seed = seed * 214013u + 2531011u;
            ++draws;
        }
        EXPECT_EQ(draws % 11, 0) << "a birth draws eleven floats";
        return draws / 11;
    }

    std::uint32_t savedSeed_ = 0;
};

TEST_F(ParticleSystemTest, FirstRandomValuesReachTheRightFields) {
    EffectSettings s;
    s.LifeMin = 0.0f;
    s.LifeMax = 10.0f;
    s.MiddleTime = 0.5f;
    s.Direction = 0.0f;
    s.Spread = 1.0f;
    s.SpeedMin = 0.0f;
    s.SpeedMax = 100.0f;
    s.WeightMin = 0.0f;
    s.WeightMax = 2.0f;
    s.RadialAccelMin = 0.0f;
    s.RadialAccelMax = 3.0f;
    s.TangentAccelMin = 4.0f; // the pair in reverse order draws the same way
    s.TangentAccelMax = 0.0f;
    s.SizeStart = 1.0f;
    s.SizeMiddle = 3.0f;
    s.SizeVariation = 1.0f;
    s.RotationStart = 0.0f;
    s.RotationMiddle = 1.0f;
    s.RotationVariation = 1.0f;
    s.ColorStart = 0x00000000u;
    s.ColorMiddle = 0xFFFFFFFFu;
    s.ColorVariation = 1.0f;
    s.AlphaVariation = 1.0f;
    s.EmitDuration = 1.0f;

    ParticleSystem e(4);
    e.SetSettings(s);
    e.MoveTo({100, 200}, false);
    e.Start();
    e.Move({10, 0}, false); // emitting: the birth point spreads over x 100..110
    e.Emit();
    ASSERT_EQ(e.Count(), 1);

    const std::vector<float> t = FreshStartT(11);
    EXPECT_EQ(t[0], 38.0f / 65535.0f);
    EXPECT_EQ(t[1], 7719.0f / 65535.0f);
    const Particle& p = e.Particles()[0];
    EXPECT_FLOAT_EQ(p.Life, 10.0f * t[0]);
    EXPECT_FLOAT_EQ(p.SwitchAge, 5.0f * t[0]);
    EXPECT_FLOAT_EQ(p.Position.x, 100.0f + 10.0f * t[1]);
    EXPECT_FLOAT_EQ(p.Position.y, 200.0f);
    EXPECT_FLOAT_EQ(p.SpawnOffset.x, 110.0f - p.Position.x);
    const float angle = t[2] - 0.5f;
    const float speed = 100.0f * t[3];
    EXPECT_FLOAT_EQ(p.Velocity.x, std::sin(angle) * speed);
    EXPECT_FLOAT_EQ(p.Velocity.y, std::cos(angle) * speed);
    EXPECT_FLOAT_EQ(p.Weight, 2.0f * t[4]);
    EXPECT_FLOAT_EQ(p.RadialAccel, 3.0f * t[5]);
    EXPECT_FLOAT_EQ(p.TangentAccel, 4.0f * t[6]);
    EXPECT_FLOAT_EQ(p.Size, 1.0f + 2.0f * t[7]);
    EXPECT_FLOAT_EQ(p.Rotation, t[8]);
    EXPECT_NEAR(p.Color.r, 255.0f * t[9], 1e-3);
    EXPECT_EQ(p.Color.g, p.Color.r);
    EXPECT_EQ(p.Color.b, p.Color.r);
    EXPECT_NEAR(p.Color.a, 255.0f * t[10], 1e-3);
    EXPECT_FLOAT_EQ(p.SizeRate, (3.0f - p.Size) / p.SwitchAge);
    EXPECT_FLOAT_EQ(p.RotationRate, (1.0f - p.Rotation) / p.SwitchAge);
    EXPECT_FLOAT_EQ(p.ColorRate.r, (255.0f - p.Color.r) / p.SwitchAge);
    EXPECT_EQ(p.Age, 0.0f);
    EXPECT_EQ(p.Pattern, 0.0f);
    EXPECT_EQ(p.PatternRate, 0.0f);

    // Exactly eleven float draws: the next value is the twelfth of the sequence.
    EXPECT_EQ(RandomFloat(0.0f, 1.0f), FreshStartT(12)[11]);
}

TEST_F(ParticleSystemTest, PatternRunsFromFirstToLastOverTheLife) {
    struct Case {
        int first, last;
        float expectedRate; // Life is 2 s
    };
    const Case cases[] = {{1, 5, 2.0f}, {5, 1, -2.0f}, {3, 3, 0.0f}, {3, -1, 0.0f}};
    for (const Case& c : cases) {
        EffectSettings s = Steady(0);
        s.LifeMin = s.LifeMax = 2.0f;
        s.FirstPattern = c.first;
        s.LastPattern = c.last;
        ParticleSystem e(1);
        e.SetSettings(s);
        e.Emit();
        EXPECT_EQ(e.Particles()[0].Pattern, static_cast<float>(c.first));
        EXPECT_EQ(e.Particles()[0].PatternRate, c.expectedRate) << c.first << "->" << c.last;
    }
}

TEST_F(ParticleSystemTest, EmissionCountsPerTick) {
    struct Case {
        int rate;
        std::vector<int> births;
    };
    const Case cases[] = {
        {100, {2, 2, 2, 2, 2}},
        {30, {1, 0, 1, 0, 1, 1, 0, 1, 0, 1}},
        {25, {0, 1, 0, 1, 0, 1}}, // a half rounds to the even neighbour
        {-50, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        ParticleSystem e(5000);
        e.SetSettings(Steady(c.rate));
        e.Start();
        for (std::size_t k = 0; k < c.births.size(); ++k) {
            const int before = e.Count();
            EXPECT_EQ(BirthsIn(e, Tick), c.births[k]) << "rate " << c.rate << " tick " << k;
            EXPECT_EQ(e.Count() - before, c.births[k]);
        }
    }
}

TEST_F(ParticleSystemTest, EmitDurationOfOneSecondEmitsOnFiftyTicks) {
    EffectSettings s = Steady(100);
    s.EmitDuration = 1.0f;
    ParticleSystem e(5000);
    e.SetSettings(s);
    e.Start();
    int ticksWithBirths = 0;
    for (int k = 0; k < 60; ++k)
        if (BirthsIn(e, Tick) > 0) ++ticksWithBirths;
    EXPECT_EQ(ticksWithBirths, 50);
    EXPECT_EQ(e.Count(), 100);
    EXPECT_FALSE(e.Emitting());
}

TEST_F(ParticleSystemTest, EmitDurationNotAboveDtNeverEmits) {
    for (float duration : {0.02f, 0.01f}) {
        EffectSettings s = Steady(1000);
        s.EmitDuration = duration;
        ParticleSystem e(5000);
        e.SetSettings(s);
        e.Start();
        EXPECT_TRUE(e.Emitting());
        e.Update(Tick);
        EXPECT_FALSE(e.Emitting()) << duration;
        EXPECT_EQ(e.Count(), 0) << duration;
        EXPECT_EQ(e.EmitClock(), -1.0f);
    }
}

TEST_F(ParticleSystemTest, FullPoolDropsBirthsWithoutOwingThem) {
    ParticleSystem e(7);
    e.SetSettings(Steady(250)); // 5 births per tick
    e.Start();
    e.Update(Tick);
    EXPECT_EQ(e.Count(), 5);
    EXPECT_EQ(BirthsIn(e, Tick), 2); // three found no room
    EXPECT_EQ(e.Count(), 7);
    EXPECT_EQ(BirthsIn(e, Tick), 0);
    EXPECT_EQ(e.EmitCarry(), 0.0f);

    // With room again, a tick brings its own 5 and nothing of the dropped ones.
    e.Stop(true);
    e.Start();
    EXPECT_EQ(BirthsIn(e, Tick), 5);
    EXPECT_EQ(e.Count(), 5);
}

// Five particles born at x = 0..4; those listed in `dying` live 0.01 s, the rest long.
void BornInARow(ParticleSystem& e, std::initializer_list<int> dying) {
    for (int k = 0; k < 5; ++k) {
        EffectSettings s = Steady(0);
        const bool dies = std::find(dying.begin(), dying.end(), k) != dying.end();
        s.LifeMin = s.LifeMax = dies ? 0.01f : 100.0f;
        e.SetSettings(s);
        e.MoveTo({static_cast<float>(k), 0}, false);
        e.Emit();
    }
}

TEST_F(ParticleSystemTest, RemovalKeepsBirthOrder) {
    struct Case {
        std::initializer_list<int> dying;
        std::vector<float> survivors;
    };
    const Case cases[] = {
        {{0, 2}, {1, 3, 4}},
        {{4}, {0, 1, 2, 3}},
        {{0, 1, 2, 3, 4}, {}},
        {{1, 2}, {0, 3, 4}},
    };
    for (const Case& c : cases) {
        ParticleSystem e(10);
        BornInARow(e, c.dying);
        ASSERT_EQ(e.Count(), 5);
        e.Update(Tick);
        std::vector<float> xs;
        for (const Particle& p : e.Particles())
            xs.push_back(p.Position.x);
        EXPECT_EQ(xs, c.survivors);
    }
}

TEST_F(ParticleSystemTest, PhaseSwitchesOnceWithRatesFromTheAdvancedValues) {
    // dt 0.125 keeps the ages exact. The switch comes on the fourth tick both when the
    // switch age lies inside it and when the age lands on the switch age exactly. One
    // particle goes the one-at-a-time way; four or eight alike ones fill the tick's
    // lanes, which must hand a switching particle to that way on the same tick.
    constexpr float dt = 0.125f;
    struct Case {
        const char* what;
        float middleTime; // Life is 1 s, so this is also the switch age
    };
    const Case cases[] = {
        {"switch age inside the tick", 0.45f},
        {"age lands on the switch age", 0.5f},
    };
    struct RestoreWideLanes {
        ~RestoreWideLanes() { SetWideLanes(true); }
    } restore;
    for (const bool wide : {false, true}) {
        if (!SetWideLanes(wide)) continue; // no eight-lane tick on this processor
        for (const int count : {1, 4, 8}) {
            for (const Case& c : cases) {
                SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(count) + " particles, " +
                             (wide ? "the eight-lane tick" : "the four-lane tick only"));
                EffectSettings s = Steady(0);
                s.LifeMin = s.LifeMax = 1.0f;
                s.MiddleTime = c.middleTime;
                s.SizeStart = 1.0f;
                s.SizeMiddle = 2.0f;
                s.SizeEnd = 5.0f;
                s.RotationStart = 0.0f;
                s.RotationMiddle = 1.0f;
                s.RotationEnd = -1.0f;
                s.ColorStart = 0xFF000000u;  // red 0
                s.ColorMiddle = 0xFF0000C8u; // red 200
                s.ColorEnd = 0xFF000000u;
                ParticleSystem e(count);
                e.SetSettings(s);
                for (int i = 0; i < count; ++i)
                    e.Emit();
                ASSERT_EQ(e.Count(), count);

                const float switchAge = 1.0f * c.middleTime;
                const float firstSizeRate = (2.0f - 1.0f) / switchAge;
                const float firstRedRate = 200.0f / switchAge;
                for (int tick = 1; tick <= 3; ++tick) {
                    e.Update(dt);
                    for (const Particle& p : e.Particles()) {
                        EXPECT_FLOAT_EQ(p.SizeRate, firstSizeRate) << tick;
                        EXPECT_FLOAT_EQ(p.ColorRate.r, firstRedRate) << tick;
                    }
                }
                const float redBefore = e.Particles()[0].Color.r;
                e.Update(dt);
                const float rest = 1.0f - switchAge;
                const float advancedSize = 1.0f + firstSizeRate * 0.5f;
                std::vector<float> secondSizeRates;
                for (const Particle& p : e.Particles()) {
                    EXPECT_FLOAT_EQ(p.Size, advancedSize);
                    EXPECT_FLOAT_EQ(p.SizeRate, (5.0f - advancedSize) / rest);
                    EXPECT_FLOAT_EQ(p.RotationRate, (-1.0f - p.Rotation) / rest);
                    EXPECT_FLOAT_EQ(p.ColorRate.r, (0.0f - redBefore) / rest);
                    EXPECT_NEAR(p.Color.r, redBefore + p.ColorRate.r * dt, 1e-3);
                    secondSizeRates.push_back(p.SizeRate);
                }

                // Once only: the tick after the switch keeps the second-phase rates.
                e.Update(dt);
                std::vector<float> sizeRates;
                for (const Particle& p : e.Particles())
                    sizeRates.push_back(p.SizeRate);
                EXPECT_EQ(sizeRates, secondSizeRates);
            }
        }
    }
}

TEST_F(ParticleSystemTest, MiddleTimeOfOneOrMoreNeverSwitches) {
    for (float middle : {1.0f, 2.0f}) {
        EffectSettings s = Steady(0);
        s.LifeMin = s.LifeMax = 0.5f;
        s.MiddleTime = middle;
        s.SizeStart = 1.0f;
        s.SizeMiddle = 3.0f;
        s.SizeEnd = 100.0f;
        ParticleSystem e(1);
        e.SetSettings(s);
        e.Emit();
        const float rate = e.Particles()[0].SizeRate;
        for (int tick = 0; tick < 3; ++tick) {
            e.Update(0.125f);
            EXPECT_EQ(e.Particles()[0].SizeRate, rate) << middle;
        }
        e.Update(0.125f);
        EXPECT_EQ(e.Count(), 0); // died at age 0.5 without a second phase
    }
}

TEST_F(ParticleSystemTest, AccelerationsAroundTheReferencePoint) {
    struct Case {
        const char* what;
        float speed;             // start speed, straight down
        Point2 expectedVelocity; // after one tick of 0.1 s
    };
    // weight 1, radial 2, tangential 3; all three are scaled by 10 px/s^2.
    const Case cases[] = {
        // On the reference point: no direction, so gravity only.
        {"on the point", 0.0f, {0.0f, 1.0f}},
        // Below the point (d = (0, 1)): radial pushes down, tangential toward -x.
        {"below the point", 10.0f, {-3.0f, 10.0f + 2.0f + 1.0f}},
    };
    for (const Case& c : cases) {
        EffectSettings s = Steady(0);
        s.SpeedMin = s.SpeedMax = c.speed;
        s.WeightMin = s.WeightMax = 1.0f;
        s.RadialAccelMin = s.RadialAccelMax = 2.0f;
        s.TangentAccelMin = s.TangentAccelMax = 3.0f;
        ParticleSystem e(1);
        e.SetSettings(s);
        e.MoveTo({50, 50}, false);
        e.Emit();
        if (c.speed > 0.0f) e.Update(0.1f); // leave the point first
        const Point2 v0 = e.Particles()[0].Velocity;
        const Point2 p0 = e.Particles()[0].Position;
        e.Update(0.1f);
        const Particle& p = e.Particles()[0];
        EXPECT_NEAR(p.Velocity.x - v0.x, c.expectedVelocity.x, 1e-4) << c.what;
        EXPECT_NEAR(p.Velocity.y - v0.y, c.expectedVelocity.y - c.speed, 1e-4) << c.what;
        // The position moves with the velocity already changed.
        EXPECT_NEAR(p.Position.x, p0.x + p.Velocity.x * 0.1f, 1e-4) << c.what;
        EXPECT_NEAR(p.Position.y, p0.y + p.Velocity.y * 0.1f, 1e-4) << c.what;
    }
}

TEST_F(ParticleSystemTest, MoveWhileIdleJumpsWithoutATrail) {
    ParticleSystem e(100);
    e.SetSettings(Steady(500));
    e.Move({300, 40}, false);
    EXPECT_EQ(e.Position(), Point2(300, 40));
    EXPECT_EQ(e.PrevPosition(), Point2(300, 40));
    e.Start();
    e.Update(Tick);
    ASSERT_EQ(e.Count(), 10);
    for (const Particle& p : e.Particles())
        EXPECT_EQ(p.Position, Point2(300, 40));
}

TEST_F(ParticleSystemTest, MoveWhileEmittingSpreadsBirthsAlongThePath) {
    ParticleSystem e(100);
    e.SetSettings(Steady(1000));
    e.Start();
    e.Update(Tick); // births at the origin; PrevPosition = (0, 0)
    const int before = e.Count();
    e.Move({100, 0}, false);
    EXPECT_EQ(e.PrevPosition(), Point2(0, 0));
    e.Update(Tick);
    float lo = 1e9f, hi = -1e9f;
    for (int i = before; i < e.Count(); ++i) {
        const Point2 at = e.Particles()[i].Position;
        EXPECT_EQ(at.y, 0.0f);
        EXPECT_GE(at.x, 0.0f);
        EXPECT_LE(at.x, 100.0f);
        lo = std::min(lo, at.x);
        hi = std::max(hi, at.x);
    }
    EXPECT_GT(hi - lo, 50.0f); // spread over the stretch, not bunched at one end
    EXPECT_EQ(e.PrevPosition(), Point2(100, 0));
}

TEST_F(ParticleSystemTest, AlignToMotionTurnsBirthsAgainstTheMove) {
    // The emission angle gains the direction from where the effect is back to where it
    // was at the end of the last tick: a trail streams out behind a moving effect.
    struct Case {
        Point2 move;
        Point2 expectedVelocity; // Direction 0, no spread, speed 100
    };
    const Case cases[] = {
        {{100, 0}, {0, -100}}, // moving right: back is pi, and pi sends the birth up
        {{0, 100}, {-100, 0}}, // moving down: back is -pi/2, which sends it left
    };
    for (const Case& c : cases) {
        EffectSettings s = Steady(0);
        s.AlignToMotion = 1;
        s.SpeedMin = s.SpeedMax = 100.0f;
        ParticleSystem e(1);
        e.SetSettings(s);
        e.Start();
        e.Move(c.move, false); // emitting: PrevPosition stays at the origin
        e.Emit();
        ASSERT_EQ(e.Count(), 1);
        const Point2 v = e.Particles()[0].Velocity;
        EXPECT_NEAR(v.x, c.expectedVelocity.x, 1e-3) << c.move.x << "," << c.move.y;
        EXPECT_NEAR(v.y, c.expectedVelocity.y, 1e-3) << c.move.x << "," << c.move.y;
    }
}

TEST_F(ParticleSystemTest, MoveWithParticlesCarriesTheCloud) {
    ParticleSystem e(10);
    BornInARow(e, {});
    const Point2 prev = e.PrevPosition();
    e.Move({10, -20}, true);
    for (int i = 0; i < e.Count(); ++i)
        EXPECT_EQ(e.Particles()[i].Position, Point2(static_cast<float>(i) + 10, -20));
    EXPECT_EQ(e.PrevPosition(), Add(prev, Point2(10, -20)));
    EXPECT_EQ(e.Position(), Point2(14, -20));
}

TEST_F(ParticleSystemTest, StopDropsOrKeepsParticles) {
    for (bool drop : {true, false}) {
        ParticleSystem e(100);
        EffectSettings s = Steady(100);
        s.LifeMin = s.LifeMax = 0.03f;
        e.SetSettings(s);
        e.Start();
        e.Update(Tick);
        e.Update(Tick);
        ASSERT_EQ(e.Count(), 4);
        e.Stop(drop);
        EXPECT_FALSE(e.Emitting());
        EXPECT_EQ(e.Count(), drop ? 0 : 4);
        e.Update(Tick); // the first two reach 0.04 and die; no births
        EXPECT_EQ(e.Count(), drop ? 0 : 2);
        e.Update(Tick);
        EXPECT_EQ(e.Count(), 0);
    }
}

TEST_F(ParticleSystemTest, StartRules) {
    ParticleSystem e(10);
    e.Start(); // all-zero record: stays idle
    EXPECT_FALSE(e.Emitting());
    e.Update(Tick);
    EXPECT_EQ(e.Count(), 0);
    EXPECT_EQ(e.EmitClock(), -1.0f);

    e.SetSettings(Steady(100));
    e.Start();
    e.Update(Tick);
    EXPECT_GT(e.EmitClock(), 0.0f);
    e.Start(); // restarts the clock, keeps the particles
    EXPECT_EQ(e.EmitClock(), 0.0f);
    EXPECT_EQ(e.Count(), 2);

    e.Stop(false);
    e.ClearEmitters();
    e.Start(); // no emitter: nothing changes
    EXPECT_FALSE(e.Emitting());
    e.Emit();
    EXPECT_EQ(e.Count(), 2);
}

TEST_F(ParticleSystemTest, EmittersOffsetTheBirthPoint) {
    ParticleSystem e(100);
    EXPECT_EQ(e.Emitters().size(), 1u);
    e.ClearEmitters();
    const EmitterOffset offsets[] = {{-10, 0}, {10, 5}};
    e.AddEmitters(offsets);
    EXPECT_EQ(e.AddEmitter({0, -7}), 2);
    e.SetSettings(Steady(0));
    e.MoveTo({100, 100}, false);
    bool seen[3] = {};
    for (int k = 0; k < 60; ++k)
        e.Emit();
    for (const Particle& p : e.Particles()) {
        const Point2 off = Sub(p.Position, Point2(100, 100));
        if (off == Point2(-10, 0))
            seen[0] = true;
        else if (off == Point2(10, 5))
            seen[1] = true;
        else if (off == Point2(0, -7))
            seen[2] = true;
        else
            ADD_FAILURE() << off.x << "," << off.y;
        EXPECT_EQ(Add(p.Position, p.SpawnOffset), Point2(100, 100));
    }
    EXPECT_TRUE(seen[0] && seen[1] && seen[2]);
}

bool AllFinite(const Particle& p) {
    const float values[] = {p.Position.x, p.Position.y, p.Size,        p.Rotation,
                            p.Color.r,    p.Color.g,    p.Color.b,     p.Color.a,
                            p.Pattern,    p.SizeRate,   p.RotationRate};
    for (float v : values)
        if (!std::isfinite(v)) return false;
    return true;
}

TEST_F(ParticleSystemTest, DegenerateLifetimesStayFinite) {
    struct Case {
        const char* what;
        float life, middle;
    };
    const Case cases[] = {
        {"middle time 0", 1.0f, 0.0f},
        {"life 0", 0.0f, 0.5f},
        {"life 0 and middle time 0", 0.0f, 0.0f},
        {"tiny middle time", 1.0f, 1e-40f},
        {"tiny life", 1e-40f, 0.5f},
        {"second phase next to nothing", 1.0f, 0.99999994f},
    };
    for (const Case& c : cases) {
        EffectSettings s = Steady(100);
        s.LifeMin = s.LifeMax = c.life;
        s.MiddleTime = c.middle;
        s.SizeStart = 1.0f;
        s.SizeMiddle = 2.0f;
        s.SizeEnd = 3.0f;
        s.RotationMiddle = 1.0f;
        s.RotationEnd = 2.0f;
        s.ColorStart = 0x00000000u;
        s.ColorMiddle = 0x80808080u;
        s.ColorEnd = 0xFFFFFFFFu;
        s.FirstPattern = 0;
        s.LastPattern = 7;
        ParticleSystem e(500);
        e.SetSettings(s);
        e.Start();
        for (int tick = 0; tick < 80; ++tick) {
            e.Update(Tick);
            for (const Particle& p : e.Particles())
                ASSERT_TRUE(AllFinite(p)) << c.what;
        }
    }

    // With no first phase the particle heads for the end values over its whole life.
    EffectSettings s = Steady(0);
    s.LifeMin = s.LifeMax = 2.0f;
    s.MiddleTime = 0.0f;
    s.SizeStart = 1.0f;
    s.SizeEnd = 3.0f;
    ParticleSystem e(1);
    e.SetSettings(s);
    e.Emit();
    EXPECT_FLOAT_EQ(e.Particles()[0].SizeRate, 1.0f);
}

TEST_F(ParticleSystemTest, TicksAllocateNothing) {
    EffectSettings s = Steady(20000); // fills the pool within a few ticks
    s.LifeMin = 0.1f;
    s.LifeMax = 1.0f;
    s.SpeedMax = 200.0f;
    s.Spread = 6.28f;
    s.RadialAccelMax = 5.0f;
    s.TangentAccelMin = -5.0f;
    s.AlignToMotion = 1;
    ParticleSystem e(5000);
    e.SetSettings(s);
    e.Start();
    e.Update(Tick);

    const std::size_t before = testing::AllocationCount();
    for (int tick = 0; tick < 300; ++tick) {
        e.Move({0.5f, 0.25f}, false);
        e.Update(Tick);
    }
    EXPECT_EQ(testing::AllocationCount(), before);
    EXPECT_EQ(e.Count(), 5000);
}

// The pool's storage is a reservation: however small it starts, births, deaths and the
// random sequence are those of a pool that held every entry from the start.
TEST_F(ParticleSystemTest, SmallReservationGrowsWithoutChangingABirth) {
    EffectSettings s = Steady(3000);
    s.LifeMin = 0.2f;
    s.LifeMax = 0.9f;
    s.SpeedMax = 150.0f;
    s.Spread = 6.28f;
    s.RadialAccelMax = 3.0f;
    struct Case {
        int capacity;
        int reserved;
        float dt;
    };
    for (const Case c : {Case{5000, 0, Tick}, Case{5000, 7, 0.05f}, Case{400, 3, Tick}}) {
        SCOPED_TRACE(::testing::Message() << c.capacity << " / " << c.reserved << " / " << c.dt);
        ParticleSystem full(c.capacity);
        ParticleSystem small(c.capacity, c.reserved);
        EXPECT_EQ(small.Reserved(), c.reserved);
        for (ParticleSystem* e : {&full, &small}) {
            e->SetSettings(s);
            e->MoveTo({400, 300}, false);
            e->Start();
        }
        int peak = 0;
        for (int tick = 0; tick < 60; ++tick) {
            SetRandomFloatSeed(static_cast<std::uint32_t>(tick) * 7919u);
            SeedRandomInt(static_cast<std::uint32_t>(tick));
            full.Update(c.dt);
            const std::uint32_t afterFull = RandomFloatSeed();
            SetRandomFloatSeed(static_cast<std::uint32_t>(tick) * 7919u);
            SeedRandomInt(static_cast<std::uint32_t>(tick));
            small.Update(c.dt);
            ASSERT_EQ(RandomFloatSeed(), afterFull) << tick;
            ASSERT_EQ(small.Count(), full.Count()) << tick;
            ASSERT_TRUE(SameParticleBits(small, full)) << tick;
            ASSERT_GE(small.Reserved(), small.Count());
            ASSERT_LE(small.Reserved(), small.Capacity());
            peak = std::max(peak, full.Count());
        }
        EXPECT_GT(peak, c.reserved); // the storage really had to grow
        if (c.capacity == 400) {
            EXPECT_EQ(peak, 400);
        }
    }
}

// A renewed effect is a new one: whatever the last effect left behind (settings,
// emitters, carry, position, live particles) is gone, and storage that is large enough
// is kept without an allocation.
TEST_F(ParticleSystemTest, RenewedEffectBehavesAsANewOne) {
    EffectSettings first = Steady(777);
    first.AlignToMotion = 1;
    first.SpeedMax = 80.0f;
    ParticleSystem used(5000, 600);
    used.SetSettings(first);
    used.AddEmitter({40, -3});
    used.MoveTo({10, 20}, false);
    used.LookAt(1, 1);
    used.Start();
    for (int tick = 0; tick < 30; ++tick) {
        used.Move({3, 1}, false);
        used.Update(Tick);
    }
    ASSERT_GT(used.Count(), 0);
    ASSERT_NE(used.EmitCarry(), 0.0f);

    EffectSettings next = Steady(2500);
    next.EmitDuration = 0.3f;
    next.Spread = 3.0f;
    next.SpeedMax = 60.0f;
    const std::size_t before = testing::AllocationCount();
    used.Renew(5000, 400);
    EXPECT_EQ(testing::AllocationCount(), before);
    EXPECT_EQ(used.Reserved(), 600); // kept, not shrunk
    ParticleSystem fresh(5000, 400);

    EXPECT_EQ(used.Count(), 0);
    EXPECT_EQ(used.Position(), fresh.Position());
    EXPECT_EQ(used.Heading(), fresh.Heading());
    EXPECT_EQ(used.PrevPosition(), fresh.PrevPosition());
    EXPECT_EQ(used.EmitClock(), fresh.EmitClock());
    EXPECT_EQ(used.EmitCarry(), fresh.EmitCarry());
    EXPECT_EQ(used.GetImage(), nullptr);
    ASSERT_EQ(used.Emitters().size(), 1u);
    EXPECT_EQ(used.Emitters()[0].x, 0);
    EXPECT_EQ(used.Emitters()[0].y, 0);

    for (ParticleSystem* e : {&used, &fresh}) {
        e->SetSettings(next);
        e->MoveTo({500, 100}, false);
        e->Start();
    }
    for (int tick = 0; tick < 40; ++tick) {
        SetRandomFloatSeed(static_cast<std::uint32_t>(tick));
        used.Update(Tick);
        SetRandomFloatSeed(static_cast<std::uint32_t>(tick));
        fresh.Update(Tick);
        ASSERT_EQ(used.Count(), fresh.Count()) << tick;
        ASSERT_TRUE(SameParticleBits(used, fresh)) << tick;
    }
    EXPECT_GT(used.Count(), 0);
}

} // namespace
} // namespace pyrelume
