// Particle drawing: culling edges, pattern truncation, draw order, colour and effect.
#include "archive/Archive.h"
#include "particles/ParticleCanvas.h"
#include "particles/ParticleManager.h"
#include "particles/ParticleSystem.h"
#include "particles/Random.h"
#include "render/Image.h"
#include "render/RecordingGraphics.h"
#include "render/RenderDevice.h"
#include "render/SpriteCanvas.h"
#include "show/SpriteCanvasTarget.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace pyrelume {
namespace {

struct DrawCall {
    Image* image;
    std::uint32_t color;
    double x, y, angle, scale;
    int pattern;
    std::uint32_t effect;
};

// Remembers every sprite handed to it, on a 1024 x 768 screen.
class RecordingCanvas : public ParticleCanvas {
public:
    int ScreenWidth() const override { return 1024; }
    int ScreenHeight() const override { return 768; }
    int PatternWidth(const Image& picture) const override { return picture.PatternWidth(); }
    int PatternHeight(const Image& picture) const override { return picture.PatternHeight(); }
    void DrawImageRotated(Image* image, std::uint32_t color, double x, double y, double angle,
                          double scale, int pattern, std::uint32_t effect) override {
        calls.push_back({image, color, x, y, angle, scale, pattern, effect});
    }
    std::vector<DrawCall> calls;
};

class ParticleDrawingTest : public ::testing::Test {
protected:
    ParticleDrawingTest() : picture(nullptr) { picture.SetPatternSize(64, 64); }

    bool Drawn(float x, float y) {
        canvas.calls.clear();
        ParticleSystem::DrawParticle(canvas, &picture, x, y, 0.0f, 1.0f, 0.0f, 0xFFFFFFFFu, 1284);
        return canvas.calls.size() == 1;
    }

    Image picture;
    RecordingCanvas canvas;
};

TEST_F(ParticleDrawingTest, CullingEdgesOfA64PixelPattern) {
    struct Case {
        float x, y;
        bool drawn;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {-32.0f, 100.0f, true},   {-32.5f, 100.0f, false}, {1056.0f, 100.0f, true},
        {1056.5f, 100.0f, false}, {100.0f, -32.0f, true},  {100.0f, -32.5f, false},
        {100.0f, 800.0f, true},   {100.0f, 800.5f, false}, {512.0f, 384.0f, true},
        {nan, 100.0f, false},     {100.0f, nan, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Drawn(c.x, c.y), c.drawn) << c.x << "," << c.y;
}

TEST_F(ParticleDrawingTest, OddPatternSizesHalveTowardZero) {
    picture.SetPatternSize(65, 65); // halves to 32 as well
    EXPECT_TRUE(Drawn(-32.0f, 800.0f));
    EXPECT_FALSE(Drawn(-32.5f, 100.0f));
    EXPECT_FALSE(Drawn(100.0f, 800.5f));
}

TEST_F(ParticleDrawingTest, PatternIsTruncatedTowardZero) {
    struct Case {
        float pattern;
        int drawn;
    };
    const Case cases[] = {
        {2.99f, 2},         {-0.5f, 0},
        {0.0f, 0},          {7.0f, 7},
        {-1.5f, -1},        {std::numeric_limits<float>::quiet_NaN(), 0},
        {3e9f, 2147483647}, {-3e9f, -2147483647 - 1},
    };
    for (const Case& c : cases) {
        canvas.calls.clear();
        ParticleSystem::DrawParticle(canvas, &picture, 10, 10, 0.5f, 2.0f, c.pattern, 0x12345678u,
                                     7);
        ASSERT_EQ(canvas.calls.size(), 1u);
        EXPECT_EQ(canvas.calls[0].pattern, c.drawn) << c.pattern;
    }
    // The rest goes to the canvas as given.
    const DrawCall& call = canvas.calls[0];
    EXPECT_EQ(call.image, &picture);
    EXPECT_EQ(call.color, 0x12345678u);
    EXPECT_EQ(call.angle, 0.5);
    EXPECT_EQ(call.scale, 2.0);
    EXPECT_EQ(call.effect, 7u);
}

// An effect with three particles at x = 100, 200, 300 (birth order), coloured
// (255, 128, 0, 255), drawing with the given picture.
class EffectDrawingTest : public ParticleDrawingTest {
protected:
    void SetUp() override {
        savedSeed_ = RandomFloatSeed();
        settings.LifeMin = settings.LifeMax = 10.0f;
        settings.MiddleTime = 0.5f;
        settings.SizeStart = settings.SizeMiddle = 1.5f;
        settings.RotationStart = settings.RotationMiddle = 0.25f;
        settings.ColorStart = settings.ColorMiddle = 0xFF0080FFu;
        settings.FirstPattern = 3;
        settings.Effect = 0x7FFFFFF0u;
    }
    void TearDown() override { SetRandomFloatSeed(savedSeed_); }

    void Fill(ParticleSystem& e) {
        e.SetSettings(settings);
        e.SetImage(&picture);
        for (float x : {100.0f, 200.0f, 300.0f}) {
            e.MoveTo({x, 50}, false);
            e.Emit();
        }
        e.MoveTo({0, 0}, false);
    }

    std::vector<double> DrawnXs(const ParticleSystem& e, int offsetX = 0, int offsetY = 0) {
        canvas.calls.clear();
        e.Draw(canvas, offsetX, offsetY);
        std::vector<double> xs;
        for (const DrawCall& c : canvas.calls)
            xs.push_back(c.x);
        return xs;
    }

    EffectSettings settings;
    std::uint32_t savedSeed_ = 0;
};

TEST_F(EffectDrawingTest, BirthOrderOrReversed) {
    ParticleSystem e(10);
    Fill(e);
    EXPECT_EQ(DrawnXs(e), (std::vector<double>{100, 200, 300}));

    settings.ReverseDrawOrder = 255;
    ParticleSystem reversed(10);
    Fill(reversed);
    EXPECT_EQ(DrawnXs(reversed), (std::vector<double>{300, 200, 100}));
}

TEST_F(EffectDrawingTest, EveryParticleReachesTheCanvasWithItsValues) {
    ParticleSystem e(10);
    Fill(e);
    EXPECT_EQ(DrawnXs(e, 5, -20), (std::vector<double>{105, 205, 305}));
    for (const DrawCall& c : canvas.calls) {
        EXPECT_EQ(c.image, &picture);
        EXPECT_EQ(c.y, 30.0);
        EXPECT_EQ(c.color, 0xFF0080FFu); // (255, 128, 0, 255) packed
        EXPECT_FLOAT_EQ(static_cast<float>(c.angle), 0.25f);
        EXPECT_FLOAT_EQ(static_cast<float>(c.scale), 1.5f);
        EXPECT_EQ(c.pattern, 3);
        EXPECT_EQ(c.effect, 0x7FFFFFF0u);
    }
}

// The effect's draw screens, converts and packs four particles at a time, and the rest
// one at a time: every case must hand the canvas exactly what DrawParticle gives for
// each particle in draw order. Pool sizes leave partial groups; positions sit on both
// sides of every culling edge and in groups with none, some or all of the four shown;
// patterns include the ends an int holds.
TEST_F(EffectDrawingTest, FourAtATimeDrawsWhatOneAtATimeDraws) {
    struct Case {
        int particles;
        bool reverse;
        int firstPattern;
        int offsetX;
    };
    const Case cases[] = {
        {1, false, 3, 0},
        {4, true, 0, 0},
        {7, false, -3, 0},
        {13, true, 2147483647, 5},
        {16, false, -2147483647 - 1, -40},
        {29, true, 5, 1000},
    };
    // Positions by birth (cycled): inside, on and past each edge of a 64-pixel pattern
    // on the 1024 x 768 screen, and four in a row off the left.
    const Point2 places[] = {{512, 384},    {-32, 100}, {-32.5f, 100}, {1056, 100},
                             {1056.5f, 9},  {100, -32}, {100, -32.5f}, {100, 800},
                             {100, 800.5f}, {-90, 10},  {-90, 20},     {-90, 30},
                             {-90, 40},     {300, 200}, {301, 201},    {302, 202}};
    for (const Case& c : cases) {
        SetRandomFloatSeed(17);
        settings.ReverseDrawOrder = c.reverse ? 1 : 0;
        settings.FirstPattern = c.firstPattern;
        // Spread angles, sizes and colours so no two particles draw alike.
        settings.RotationStart = -2.0f;
        settings.RotationMiddle = 5.0f;
        settings.RotationVariation = 1.0f;
        settings.SizeMiddle = 3.0f;
        settings.SizeVariation = 1.0f;
        settings.ColorMiddle = 0x10203040u;
        settings.ColorVariation = 1.0f;
        settings.AlphaVariation = 1.0f;
        ParticleSystem e(64);
        e.SetSettings(settings);
        e.SetImage(&picture);
        for (int i = 0; i < c.particles; ++i) {
            e.MoveTo(places[i % std::size(places)], false);
            e.Emit();
        }

        RecordingCanvas expected;
        const auto pool = e.Particles();
        for (int k = 0; k < e.Count(); ++k) {
            const Particle p = pool[static_cast<std::size_t>(c.reverse ? e.Count() - 1 - k : k)];
            ParticleSystem::DrawParticle(
                expected, &picture, static_cast<float>(c.offsetX) + p.Position.x, p.Position.y,
                p.Rotation, p.Size, p.Pattern, PackColor(p.Color), settings.Effect);
        }
        canvas.calls.clear();
        e.Draw(canvas, c.offsetX, 0);
        ASSERT_EQ(canvas.calls.size(), expected.calls.size()) << c.particles;
        for (std::size_t i = 0; i < expected.calls.size(); ++i) {
            const DrawCall& got = canvas.calls[i];
            const DrawCall& want = expected.calls[i];
            EXPECT_TRUE(got.x == want.x && got.y == want.y && got.angle == want.angle &&
                        got.scale == want.scale && got.pattern == want.pattern &&
                        got.color == want.color && got.effect == want.effect)
                << "case of " << c.particles << ", sprite " << i << ": x " << got.x << " vs "
                << want.x << ", pattern " << got.pattern << " vs " << want.pattern << ", colour "
                << got.color << " vs " << want.color;
        }
    }
}

// A frame between two ticks draws each particle part of the way to where the next tick
// puts it: at the fraction 1 every sprite is the one the effect draws after that tick,
// at 0 the one it draws now. Pools of every size leave groups of four and single
// particles; the cases move under gravity, grow, turn, animate and fade, in both draw
// orders, some off screen. A pull away from or round the burst point (one particle sits
// on it, where the pull has no direction) is left out of the step: it moves a particle
// by at most dt^2 x AccelScale x |pull| in one tick, and so far (and the rounding of
// the sum) the drawn position may lie from the tick's. The colour stays the last tick's
// until the next tick.
TEST_F(EffectDrawingTest, BetweenTicksTheDrawRunsFromThisTickToTheNext) {
    struct Case {
        const char* name;
        float weight;
        float radial, tangent;
        bool reverse;
        int particles;
        int ticksBefore; // velocities and ages already changed by the tick
    };
    const Case cases[] = {
        {"falling", 4.0f, 0.0f, 0.0f, false, 7, 3},
        {"pulled away and round the burst point", 2.0f, 30.0f, -25.0f, false, 13, 5},
        {"drag only, newest first", 0.0f, -8.0f, 0.0f, true, 9, 2},
        {"pushed round only", 1.0f, 0.0f, 36.0f, false, 7, 6},
        {"one on the burst point", 3.0f, 40.0f, 40.0f, false, 1, 0},
        {"four, still", 0.0f, 0.0f, 0.0f, true, 4, 0},
        {"a pool off the left edge and back", -6.0f, 12.0f, 30.0f, false, 29, 40},
    };
    constexpr float kTick = 0.02f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetRandomFloatSeed(23);
        settings.ReverseDrawOrder = c.reverse ? 1 : 0;
        settings.LifeMin = settings.LifeMax = 30.0f; // no death and no phase switch here
        settings.MiddleTime = 0.5f;
        settings.Spread = 6.28f;
        settings.SpeedMin = c.particles == 1 ? 0.0f : 40.0f;
        settings.SpeedMax = c.particles == 1 ? 0.0f : 260.0f;
        settings.WeightMin = settings.WeightMax = c.weight;
        settings.RadialAccelMin = settings.RadialAccelMax = c.radial;
        settings.TangentAccelMin = settings.TangentAccelMax = c.tangent;
        settings.SizeStart = 0.5f;
        settings.SizeMiddle = 3.0f;
        settings.RotationStart = -1.0f;
        settings.RotationMiddle = 9.0f;
        // 0.4 patterns a tick: the pattern drawn changes on most ticks.
        settings.FirstPattern = 0;
        settings.LastPattern = 600;
        settings.ColorStart = 0xFF2010FEu;
        settings.ColorMiddle = 0x00FF40FFu;
        settings.ColorVariation = 1.0f;
        ParticleSystem e(64);
        e.SetSettings(settings);
        e.SetImage(&picture);
        for (int i = 0; i < c.particles; ++i) {
            e.MoveTo({40.0f + 37.0f * static_cast<float>(i % 9), 60.0f + 90.0f * (i % 5)}, false);
            e.Emit();
        }
        for (int t = 0; t < c.ticksBefore; ++t)
            e.Update(kTick);
        ASSERT_EQ(e.Count(), c.particles);

        canvas.calls.clear();
        e.Draw(canvas, 0, 0);
        const std::vector<DrawCall> now = canvas.calls;
        canvas.calls.clear();
        e.Draw(canvas, 0, 0, kTick, 0.0f);
        const std::vector<DrawCall> atZero = canvas.calls;
        canvas.calls.clear();
        e.Draw(canvas, 0, 0, kTick, 1.0f);
        const std::vector<DrawCall> atOne = canvas.calls;
        e.Update(kTick);
        canvas.calls.clear();
        e.Draw(canvas, 0, 0);
        const std::vector<DrawCall> next = canvas.calls;

        ASSERT_FALSE(next.empty());
        const double pullPx =
            kTick * kTick * ParticleSystem::AccelScale * (std::abs(c.radial) + std::abs(c.tangent));
        // Placed, turned, sized and animated as `want`, coloured as `colours`.
        const auto same = [](const std::vector<DrawCall>& got, const std::vector<DrawCall>& want,
                             const std::vector<DrawCall>& colours, const char* what, double offPx) {
            ASSERT_EQ(got.size(), want.size()) << what;
            ASSERT_EQ(colours.size(), want.size()) << what;
            for (std::size_t i = 0; i < want.size(); ++i) {
                const DrawCall& g = got[i];
                DrawCall w = want[i];
                w.color = colours[i].color;
                const bool placed = offPx == 0.0
                                        ? g.x == w.x && g.y == w.y
                                        : std::hypot(g.x - w.x, g.y - w.y) <= offPx * 1.01 + 1e-4;
                EXPECT_TRUE(placed && g.angle == w.angle && g.scale == w.scale &&
                            g.pattern == w.pattern && g.color == w.color)
                    << what << ", sprite " << i << ": (" << g.x << ", " << g.y << ") vs (" << w.x
                    << ", " << w.y << "), angle " << g.angle << " vs " << w.angle << ", scale "
                    << g.scale << " vs " << w.scale << ", pattern " << g.pattern << " vs "
                    << w.pattern << ", colour " << std::hex << g.color << " vs " << w.color
                    << std::dec;
            }
        };
        same(atZero, now, now, "fraction 0", 0.0);
        same(atOne, next, now, "fraction 1", pullPx);
    }
}

// Part of the way between two ticks, a particle drawn four at a time lands where it
// lands drawn alone: the last three of a pool of 4k + 3 go one at a time, and the same
// births in a pool of 4k + 4 all go in fours.
TEST_F(EffectDrawingTest, BetweenTicksFourAtATimeDrawsWhatOneAtATimeDraws) {
    // Ten ticks to the phase switch, four of them run: rates large enough that a rounding
    // of any step shows.
    settings.LifeMin = settings.LifeMax = 0.4f;
    settings.MiddleTime = 0.5f;
    settings.Spread = 6.28f;
    settings.WeightMin = -3.0f;
    settings.WeightMax = 5.0f;
    settings.RadialAccelMin = -20.0f;
    settings.RadialAccelMax = 35.0f;
    settings.TangentAccelMin = -40.0f;
    settings.TangentAccelMax = 10.0f;
    settings.SizeMiddle = 0.2f;
    settings.SizeVariation = 1.0f;
    settings.RotationMiddle = -4.0f;
    settings.RotationVariation = 1.0f;
    settings.FirstPattern = 2;
    settings.LastPattern = 9;
    settings.ColorStart = 0x00FFFF00u;
    settings.ColorMiddle = 0xFF0000FFu;
    settings.ColorVariation = 1.0f;
    settings.AlphaVariation = 1.0f;
    // Born at `place` and pulled toward `centre`: near the top-left corner the
    // coordinates are small, so that a rounding of the step shows in the sum.
    Point2 place;
    Point2 centre;
    float spacing = 0.0f;
    const auto drawn = [&](int particles, float fraction) {
        SetRandomFloatSeed(31);
        ParticleSystem e(64);
        e.SetSettings(settings);
        e.SetImage(&picture);
        for (int i = 0; i < particles; ++i) {
            e.MoveTo({place.x + spacing * static_cast<float>(i), place.y}, false);
            e.Emit();
        }
        // Every pool pulled toward the same place, whatever its size.
        e.MoveTo(centre, false);
        for (int t = 0; t < 4; ++t)
            e.Update(0.02f);
        canvas.calls.clear();
        e.Draw(canvas, 3, -2, 0.02f, fraction);
        return canvas.calls;
    };
    struct Scene {
        Point2 place, centre;
        float spacing, speed;
    };
    for (const Scene& scene :
         {Scene{{500, 380}, {512, 384}, 3, 300}, Scene{{0.25f, 0.5f}, {0, 0}, 0.01f, 30}})
        for (float fraction : {0.125f, 0.37f, 0.5f, 0.6180339f, 0.999f}) {
            place = scene.place;
            centre = scene.centre;
            spacing = scene.spacing;
            settings.SpeedMax = scene.speed;
            settings.SpeedMin = scene.speed / 10.0f;
            for (int fours = 0; fours < 16; ++fours) {
                const std::vector<DrawCall> single = drawn(4 * fours + 3, fraction);
                const std::vector<DrawCall> grouped = drawn(4 * fours + 4, fraction);
                ASSERT_EQ(single.size(), static_cast<std::size_t>(4 * fours + 3));
                ASSERT_EQ(grouped.size(), single.size() + 1);
                for (std::size_t i = single.size() - 3; i < single.size(); ++i) {
                    const DrawCall& g = grouped[i];
                    const DrawCall& w = single[i];
                    EXPECT_TRUE(g.x == w.x && g.y == w.y && g.angle == w.angle &&
                                g.scale == w.scale && g.pattern == w.pattern && g.color == w.color)
                        << "fraction " << fraction << ", sprite " << i << ": (" << g.x << ", "
                        << g.y << ") vs (" << w.x << ", " << w.y << "), angle " << g.angle << " vs "
                        << w.angle << ", colour " << std::hex << g.color << " vs " << w.color
                        << std::dec;
                }
            }
        }
}

// Between ticks a particle keeps the colour the last tick gave it, even where its rate
// would carry a channel past its range before the next tick (which switches the phase
// and takes another rate): the channel never wraps round.
TEST_F(EffectDrawingTest, BetweenTicksTheColourIsTheLastTicks) {
    settings.LifeMin = settings.LifeMax = 0.1f;
    settings.MiddleTime = 0.5f;         // the third tick switches
    settings.ColorStart = 0xFF000000u;  // red 0, alpha 255
    settings.ColorMiddle = 0x000000FFu; // red 255, alpha 0: 102 a tick each way
    settings.ColorEnd = 0x00000000u;
    for (float fraction : {0.0f, 0.25f, 0.5f, 0.75f, 1.0f}) {
        ParticleSystem e(4);
        e.SetSettings(settings);
        e.SetImage(&picture);
        e.MoveTo({100, 100}, false);
        e.Emit();
        e.Update(0.02f);
        e.Update(0.02f);
        canvas.calls.clear();
        e.Draw(canvas, 0, 0, 0.02f, fraction);
        ASSERT_EQ(canvas.calls.size(), 1u);
        // After two ticks red is 204 and alpha 51.
        EXPECT_EQ(canvas.calls[0].color, 0x330000CCu)
            << fraction << ": " << std::hex << canvas.calls[0].color;
    }
}

// The simulation does not see the draw: every effect of the default archive, run as
// `pyrekit fx simulate` runs it (both generators from 0, started at the centre of the
// screen, 100 ticks of 0.02 s), gives the same particles, field by field on every tick,
// whether or not frames are drawn between its ticks; and the same as before drawing
// between ticks existed (the digests below were taken then). A change of the engine that
// changes them changes what fx simulate prints; a change of the default content changes
// them too: then print the new digests (the failure message shows each) and say why.
// (Last taken when emission turned to our own sine and cosine, which give the same bits
// on every system where the C library's sinf did not; the same digests on Linux and
// Windows.)
TEST_F(EffectDrawingTest, DrawingBetweenTicksLeavesTheDefaultEffectsAsTheyRun) {
    const std::string path = std::string(PYRELUME_BUILD_DIR) + "/dist/Brightmoor.bas";
    ASSERT_TRUE(std::filesystem::exists(path)) << "default archive not built";
    const std::map<std::string, std::uint64_t> pinned = {
        {"chrysanthemum_gold.pss", 0x47e80de4a4cd873eull},
        {"comet.pss", 0x26434d15d222327bull},
        {"crackle.pss", 0x3ed48489bee9bca3ull},
        {"dahlia_cyan.pss", 0x66548ebae2290da4ull},
        {"horsetail.pss", 0x15fc89c4490f7dd6ull},
        {"kamuro.pss", 0x28ee2139c09d5d9aull},
        {"palm_green.pss", 0x529a9a33f50aa8dfull},
        {"peony_red.pss", 0x84709d7bc4f06a2cull},
        {"ring_blue.pss", 0x1521d451696d97a1ull},
        {"spiral_violet.pss", 0x26fb630382620229ull},
        {"strobe.pss", 0x25feeaa095e6d288ull},
        {"willow.pss", 0x2c5c9174c5bd2176ull},
    };
    Archive archive;
    archive.SetFileName(path);
    archive.SetOpenMode(opReadOnly);
    ASSERT_TRUE(archive.OpenArchive());
    // Every field of every live particle after each tick (FNV-1a).
    const auto run = [&](const EffectSettings& record, bool drawn) {
        SetRandomFloatSeed(0);
        SeedRandomInt(0);
        ParticleSystem effect(ParticleManager::EffectCapacity);
        effect.SetSettings(record);
        effect.SetImage(&picture);
        effect.MoveTo({512.0f, 384.0f}, false);
        effect.Start();
        std::uint64_t digest = 0xCBF29CE484222325ull;
        for (int tick = 0; tick < 100; ++tick) {
            if (drawn) {
                for (float fraction : {0.25f, 0.5f, 0.999f}) {
                    canvas.calls.clear();
                    effect.Draw(canvas, 0, 0, 0.02f, fraction);
                }
            }
            effect.Update(0.02f);
            for (int c = 0; c < pcCount; ++c) {
                const std::span<const float> column = effect.Column(static_cast<ParticleColumn>(c));
                const auto* bytes = reinterpret_cast<const unsigned char*>(column.data());
                for (std::size_t i = 0; i < column.size_bytes(); ++i)
                    digest = (digest ^ bytes[i]) * 0x100000001B3ull;
            }
        }
        return digest;
    };
    int effects = 0;
    for (std::int32_t i = 0; i < archive.RecordCount(); ++i) {
        const std::string name = archive.RecordNameAt(i);
        if (!ParticleManager::IsTemplateName(name)) continue;
        SCOPED_TRACE(name);
        std::vector<std::uint8_t> data;
        ASSERT_TRUE(archive.LoadRecordAt(i, data));
        ASSERT_EQ(data.size(), sizeof(EffectSettings));
        EffectSettings record;
        std::memcpy(&record, data.data(), sizeof record);
        const std::uint64_t plain = run(record, false);
        EXPECT_EQ(run(record, true), plain);
        const auto want = pinned.find(name);
        ASSERT_NE(want, pinned.end()) << "no digest for " << name << ": 0x" << std::hex << plain;
        EXPECT_EQ(plain, want->second) << "0x" << std::hex << plain;
        ++effects;
    }
    EXPECT_EQ(effects, static_cast<int>(pinned.size()));
}

TEST_F(EffectDrawingTest, NoCanvasCallForAnEmptyEffectOrOneWithoutAPicture) {
    ParticleSystem empty(10);
    empty.SetImage(&picture);
    EXPECT_TRUE(DrawnXs(empty).empty());

    ParticleSystem noPicture(10);
    Fill(noPicture);
    noPicture.SetImage(nullptr);
    EXPECT_TRUE(DrawnXs(noPicture).empty());

    canvas.calls.clear();
    ParticleSystem::DrawParticle(canvas, nullptr, 10, 10, 0, 1, 0, 0, 0);
    EXPECT_TRUE(canvas.calls.empty());

    // A null canvas draws nothing and does not crash.
    ParticleSystem e(10);
    Fill(e);
    e.Draw(static_cast<ParticleCanvas*>(nullptr), 0, 0);
}

// The manager drawing through the real sprite canvas on a recording device: the screen
// size comes from the device, and each visible particle becomes one quad.
TEST(ParticleSpriteCanvasTest, ManagerDrawsThroughTheSpriteCanvas) {
    RecordingGraphics graphics;
    RenderDevice device(graphics);
    device.SetWidth(1024);
    device.SetHeight(768);
    SpriteCanvas canvas;
    canvas.SetPublisher(&device);
    ASSERT_TRUE(device.Initialize());
    Image picture(&device);
    picture.SetMipMapping(false);
    picture.SetTextureWidth(64);
    picture.SetTextureHeight(64);
    picture.SetTextureCount(1);
    picture.SetPatternSize(64, 64);
    picture.SetVisibleSize(64, 64);
    picture.InitializeTextures();
    ASSERT_EQ(picture.TextureState(), tsReady);

    EffectSettings s;
    s.LifeMin = s.LifeMax = 10.0f;
    s.MiddleTime = 0.5f;
    s.SizeStart = s.SizeMiddle = 1.0f;
    s.ColorStart = s.ColorMiddle = 0xFF0080FFu; // (255, 128, 0, 255)
    s.Effect = EffectAlphaBlend;
    ParticleManager manager;
    SpriteCanvasTarget particleCanvas(canvas);
    manager.SetCanvas(&particleCanvas);
    ParticleSystem* e = manager.LaunchSettings(s, &picture, {0, 0});
    ASSERT_NE(e, nullptr);
    for (Point2 at : {Point2(1056.0f, 100.0f), Point2(1056.5f, 100.0f), Point2(100.0f, 800.0f),
                      Point2(100.0f, 800.5f)}) {
        e->MoveTo(at, false);
        e->Emit();
    }

    graphics.ClearRecords();
    device.OnRender = [&](RenderDevice&) { manager.Draw(0, 0); };
    ASSERT_TRUE(device.Render(0, true));
    ASSERT_EQ(graphics.draws.size(), 1u);
    EXPECT_EQ(graphics.draws[0].primitiveCount, 2 * 2); // two of the four are on screen
    ASSERT_EQ(graphics.draws[0].vertices.size(), 8u);
    // The first quad is centred on (1056, 100); the device gets red and blue exchanged.
    // (The canvas may shift by half a pixel for the device's pixel centres.)
    EXPECT_NEAR(graphics.draws[0].vertices[0].x, 1056.0f - 32.0f, 0.5f);
    EXPECT_EQ(graphics.draws[0].vertices[0].color, 0xFFFF8000u);

    // On a smaller screen the same particles are all off it.
    device.SetWidth(640);
    device.SetHeight(480);
    graphics.ClearRecords();
    ASSERT_TRUE(device.Render(0, true));
    EXPECT_TRUE(graphics.draws.empty());
}

} // namespace
} // namespace pyrelume
