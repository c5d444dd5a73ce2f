// The watched effect: it comes back after it ends, a rejected version leaves the good one
// running, keys change speed, pause and background, and clicks land where the pointer
// is on the scaled stage.
#include "show/EffectWatch.h"

#include "particles/Random.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pyrelume {
namespace {

// A short burst: 0.05 s of emission, particles living 0.2 s; over within 15 ticks.
EffectSettings Burst(std::uint32_t color) {
    EffectSettings s;
    s.EmitRate = 2000;
    s.EmitDuration = 0.05f;
    s.LifeMin = 0.2f;
    s.LifeMax = 0.2f;
    s.Spread = 6.28f;
    s.SpeedMin = 50.0f;
    s.SpeedMax = 60.0f;
    s.SizeStart = s.SizeMiddle = s.SizeEnd = 1.0f;
    s.ColorStart = s.ColorMiddle = s.ColorEnd = color;
    s.MiddleTime = 0.5f;
    return s;
}

void Ticks(EffectWatch& watch, int n) {
    for (int i = 0; i < n; ++i)
        watch.Advance(EffectWatch::kTickSeconds);
}

TEST(EffectWatch, AnEndedEffectIsLaunchedAgain) {
    EffectWatch watch(nullptr, nullptr);
    watch.Accept(Burst(0xFF0000FFu));
    std::vector<int> live;
    for (int i = 0; i < 60; ++i) {
        Ticks(watch, 1);
        ASSERT_EQ(watch.RunningEffects(), 1) << "tick " << i + 1;
        live.push_back(watch.LiveParticles());
    }
    // Lit, then empty when it ended, then lit again by the next life.
    std::size_t first = 0;
    while (first < live.size() && live[first] == 0)
        ++first;
    ASSERT_LT(first, live.size());
    std::size_t gap = first;
    while (gap < live.size() && live[gap] > 0)
        ++gap;
    ASSERT_LT(gap, live.size()) << "the burst never ended";
    std::size_t again = gap;
    while (again < live.size() && live[again] == 0)
        ++again;
    EXPECT_LT(again, live.size()) << "no second life";
}

TEST(EffectWatch, ARejectedVersionLeavesTheGoodOneRunningUntilTheNextGoodOne) {
    SetRandomFloatSeed(5);
    EffectWatch steady(nullptr, nullptr);
    steady.Accept(Burst(0xFF0000FFu));
    Ticks(steady, 6);

    // The float generator is shared: from the same seed both runs draw alike.
    SetRandomFloatSeed(5);
    EffectWatch edited(nullptr, nullptr);
    edited.Accept(Burst(0xFF0000FFu));
    Ticks(edited, 3);
    edited.Reject("flare.fx:4: EmitRate: 'fast' is not a whole number");
    EXPECT_EQ(edited.Error(), "flare.fx:4: EmitRate: 'fast' is not a whole number");
    EXPECT_TRUE(edited.HasEffect());
    Ticks(edited, 3);
    EXPECT_EQ(edited.LiveParticles(), steady.LiveParticles()) << "the effect went on as it was";
    EXPECT_GT(edited.LiveParticles(), 0);

    edited.Accept(Burst(0xFF00FF00u));
    EXPECT_EQ(edited.Error(), "");
    EXPECT_EQ(edited.RunningEffects(), 1) << "the old effect is gone at once";
    Ticks(edited, 1);
    ASSERT_GT(edited.LiveParticles(), 0);
    // Packed colours, red in the low byte: the old one was red, the new one is green.
    for (const Particle& p : edited.Manager().EffectAt(0)->Particles()) {
        EXPECT_EQ(p.Color.r, 0.0f) << "only the new colour runs";
        EXPECT_EQ(p.Color.g, 255.0f) << "only the new colour runs";
    }
}

TEST(EffectWatch, ARejectionBeforeAnyGoodVersionShowsNothing) {
    EffectWatch watch(nullptr, nullptr);
    watch.Reject("flare.fx:1: Effect: unknown blend 'Glow'");
    Ticks(watch, 5);
    EXPECT_FALSE(watch.HasEffect());
    EXPECT_EQ(watch.RunningEffects(), 0);
}

TEST(EffectWatch, KeysSetTheSpeedWithinItsBoundsAndPause) {
    struct Case {
        std::string keys;
        const char* speed; // as the status line shows it
        int ticks;         // in 51 frames of 0.02 s
    };
    const Case cases[] = {
        {"", "SPEED 1X", 51},       {"+", "SPEED 2X", 102},
        {"++", "SPEED 4X", 204},    {"+++", "SPEED 4X", 204}, // 4x at most
        {"=", "SPEED 2X", 102},                               // + without shift
        {"\x57", "SPEED 2X", 102},                            // the keypad's +
        {"-", "SPEED 1/2X", 25},    {"--", "SPEED 1/4X", 12},
        {"---", "SPEED 1/4X", 12},  // 1/4x at least
        {"\x56", "SPEED 1/2X", 25}, // the keypad's -
        {"++-", "SPEED 2X", 102},   {"p", "PAUSED", 0},
        {"pp", "SPEED 1X", 51},     {"-p", "PAUSED", 0},
    };
    for (const Case& c : cases) {
        EffectWatch watch(nullptr, nullptr);
        watch.Accept(Burst(0xFFFFFFFFu));
        for (char key : c.keys)
            EXPECT_EQ(watch.HandleKey(static_cast<std::uint16_t>(key)),
                      EffectWatch::KeyAction::Handled);
        for (int frame = 0; frame < 51; ++frame)
            watch.Advance(0.02);
        EXPECT_EQ(watch.Ticks(), c.ticks) << "keys '" << c.keys << "'";
        EXPECT_NE(watch.StatusLine().find(c.speed), std::string::npos)
            << "keys '" << c.keys << "': " << watch.StatusLine();
    }
}

TEST(EffectWatch, ALateFrameCatchesUpOneSecondAtMost) {
    EffectWatch watch(nullptr, nullptr);
    watch.Accept(Burst(0xFFFFFFFFu));
    watch.Advance(0.9); // a slow frame: all of it runs
    EXPECT_EQ(watch.Ticks(), 45);
    watch.Advance(30.0); // a stall: one second's worth, and nothing owed after it
    EXPECT_EQ(watch.Ticks(), 95);
    watch.Advance(0.02);
    EXPECT_EQ(watch.Ticks(), 96);
}

TEST(EffectWatch, QuitBackgroundAndRelaunchKeys) {
    EffectWatch watch(nullptr, nullptr);
    watch.Accept(Burst(0xFFFFFFFFu));
    EXPECT_EQ(watch.HandleKey(27), EffectWatch::KeyAction::Quit);
    EXPECT_EQ(watch.HandleKey('q'), EffectWatch::KeyAction::Quit);
    EXPECT_EQ(watch.HandleKey('x'), EffectWatch::KeyAction::None);
    EXPECT_TRUE(watch.BackgroundShown());
    watch.HandleKey('b');
    EXPECT_FALSE(watch.BackgroundShown());
    watch.HandleKey('b');
    EXPECT_TRUE(watch.BackgroundShown());

    Ticks(watch, 8);
    const int before = watch.LiveParticles();
    ASSERT_GT(before, 0);
    watch.HandleKey(' ');
    EXPECT_EQ(watch.LiveParticles(), 0) << "space starts a fresh life at once";
    EXPECT_EQ(watch.RunningEffects(), 1);
}

TEST(EffectWatch, AClickLaunchesWhereThePointerIs) {
    EffectWatch watch(nullptr, nullptr);
    watch.Accept(Burst(0xFFFFFFFFu));
    watch.LaunchAt(Point2(100.0f, 600.0f));
    Ticks(watch, 1);
    ASSERT_GT(watch.LiveParticles(), 0);
    for (const Particle& p : watch.Manager().EffectAt(0)->Particles()) {
        EXPECT_NEAR(p.Position.x, 100.0f, 3.0f);
        EXPECT_NEAR(p.Position.y, 600.0f, 3.0f);
    }
    Ticks(watch, 40); // the next lives start there too
    EXPECT_EQ(watch.LaunchPoint().x, 100.0f);
    EXPECT_EQ(watch.LaunchPoint().y, 600.0f);
}

TEST(EffectWatch, WindowPointsMapOntoTheScaledStage) {
    struct Case {
        int w, h, x, y;
        float sx, sy;
    };
    const Case cases[] = {
        {1024, 768, 300, 200, 300, 200}, // pixel for pixel
        {512, 384, 100, 50, 200, 100},   // half size
        {2048, 768, 612, 100, 100, 100}, // bars left and right
        {2048, 768, 10, 10, 0, 10},      // on a bar: the stage's edge
        {1024, 1536, 50, 484, 50, 100},  // bars above and below
        {1024, 1536, 50, 1500, 50, 767}, {0, 0, 5, 5, 0, 0},
    };
    for (const Case& c : cases) {
        const Point2 p = EffectWatch::StagePoint(c.x, c.y, c.w, c.h);
        EXPECT_FLOAT_EQ(p.x, c.sx) << c.w << "x" << c.h << " at " << c.x << "," << c.y;
        EXPECT_FLOAT_EQ(p.y, c.sy) << c.w << "x" << c.h << " at " << c.x << "," << c.y;
    }
}

TEST(EffectWatch, FramesPerSecondAreMeasuredOverASecond) {
    EffectWatch watch(nullptr, nullptr);
    watch.FramePresented(10.0);
    for (int i = 1; i <= 29; ++i)
        watch.FramePresented(10.0 + i / 30.0);
    EXPECT_EQ(watch.FramesPerSecond(), 0) << "not a second yet";
    watch.FramePresented(11.0);
    EXPECT_EQ(watch.FramesPerSecond(), 30);
    EXPECT_NE(watch.StatusLine().find("FPS 30"), std::string::npos) << watch.StatusLine();
}

} // namespace
} // namespace pyrelume
