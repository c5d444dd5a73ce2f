// Particle drawing: culling edges, pattern truncation, draw order, colour and effect.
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

#include <iterator>
#include <limits>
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
