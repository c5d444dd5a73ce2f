// The show's director: start-up order, the failed device, frame and drawing order, the
// launch schedule, shutdown, and the window's input rule.
#include "RecordingStage.h"
#include "particles/Random.h"
#include "show/MainForm.h"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

namespace pyrelume {
namespace {

using testing::LoggingWindow;
using testing::RecordingStage;

// A director over a recording stage whose message box writes into the same log.
struct Director {
    // Declared first because the window and the stage take it by reference and members are built
    // in this order. Form, window and stage calls all end up here, so one list shows how they
    // interleave.
    std::vector<std::string> log;
    LoggingWindow window{log};
    RecordingStage stage{log};
    // The message box becomes a log line, so no test waits for a user. The lambda holds this, so a
    // Director has to stay where it was built.
    MainForm form{window, stage, [this](const std::string&, const std::string& text) {
                      log.push_back("MessageBox " + text);
                  }};
};

TEST(MainFormStartup, RunsEveryStepInOrder) {
    Director d;
    // Drops whatever building the director logged, so the list holds start-up alone.
    d.log.clear();
    d.form.FormCreate();
    // The timer is enabled only after pictures, templates and sounds are loaded, and the pointer
    // is hidden only once the show is sure to run.
    const std::vector<std::string> expected = {
        "SetClientSize 1024x768",
        "InitializeDevice",
        "LoadPictures", // raised by the device while it initialises
        "CreateParticleManager",
        "LoadTemplates",
        "ApplyStates",
        "ClockSeed",
        "LoadSounds",
        "EnableTimer",
        "HidePointer",
        "PlaySound 0 loop",
    };
    EXPECT_EQ(d.log, expected);
    EXPECT_TRUE(d.form.AwaitFirstMove);
    EXPECT_TRUE(d.form.Running());
    EXPECT_EQ(d.window.caption, "Pyrelume");
}

TEST(MainFormStartup, AFailedDeviceShowsTheMessageAndGoesNoFurther) {
    Director d;
    d.stage.deviceWorks = false;
    d.log.clear();
    d.form.FormCreate();
    // Nothing after the device step is reached: no timer is enabled, so no frame comes, and the
    // pointer is left visible.
    const std::vector<std::string> expected = {
        "SetClientSize 1024x768",
        "InitializeDevice",
        "MessageBox Device initializing failed!",
    };
    EXPECT_EQ(d.log, expected);
    EXPECT_FALSE(d.stage.timerEnabled);
    EXPECT_TRUE(d.window.pointerVisible);
    EXPECT_FALSE(d.form.AwaitFirstMove);
    EXPECT_FALSE(d.form.Running());

    // The empty window still closes on the first mouse move farther than 3 pixels from
    // the origin, since the capture was never armed.
    d.form.FormMouseMove(2, 3);
    EXPECT_TRUE(d.window.open);
    // This move is 4 pixels from (2, 3), where the one before ended, and 6 from the origin.
    d.form.FormMouseMove(6, 3);
    EXPECT_FALSE(d.window.open);
}

TEST(MainFormStartup, TickTimeIsTheFloatNearestOneFiftieth) {
    Director d;
    d.form.FormCreate();
    // Exact comparison works because both sides are floats. The double 0.02 is a slightly
    // different number, and comparing TickTime with it would fail.
    EXPECT_EQ(d.form.TickTime, 0.02f);
    EXPECT_EQ(d.form.TickTime, static_cast<float>(1.0 / 50.0));
}

TEST(MainFormShutdown, StopsSoundsFreesEffectsFinalisesAndRestoresThePointer) {
    Director d;
    d.form.FormCreate();
    d.log.clear();
    d.form.FormDestroy();
    // Sounds, effects and device go in the reverse of the order in which start-up made them, and
    // the pointer comes back last.
    const std::vector<std::string> expected = {"StopAllSounds", "FreeParticleManager",
                                               "FinalizeDevice", "ShowPointer"};
    EXPECT_EQ(d.log, expected);
    EXPECT_TRUE(d.window.pointerVisible);
}

TEST(MainFormFrame, DrawsBeforeTheTicksAndPresentsLast) {
    Director d;
    d.form.FormCreate();
    d.stage.ticksPerProcess = 2;
    d.stage.logTicks = true;
    d.log.clear();
    d.form.TimerTimer();
    // The frame shows the particles as the previous one left them. The two ticks then move them on
    // for the next frame, each by the fixed 0.02 s and not by the time the frame took.
    const std::vector<std::string> expected = {
        "RenderDevice 0 clear",     "DrawParticles", "DrawPicture palace.image",
        "DrawPicture qorbix.image", "ProcessTimer",  "UpdateParticles",
        "UpdateParticles",          "FlipDevice",
    };
    EXPECT_EQ(d.log, expected);
    EXPECT_EQ(d.stage.updates, (std::vector<float>{0.02f, 0.02f}));
}

// A smooth frame draws the moment it stands at between two ticks: its ticks run first.
// It never repeats the picture before it, since time has moved, so none is skipped; the
// whole-tick frame with repeats skipped skips a frame that follows one with no tick, and
// draws the tick's picture in the next.
TEST(MainFormFrame, ASmoothFrameRunsItsTicksFirstAndIsNeverSkipped) {
    struct Case {
        const char* name;
        bool smooth;
        bool skipRepeats;
        std::vector<std::string> frames; // a frame with one tick, then one with none
    };
    const std::vector<std::string> drawing = {"RenderDevice 0 clear", "DrawParticles",
                                              "DrawPicture palace.image",
                                              "DrawPicture qorbix.image"};
    auto join = [](std::initializer_list<std::vector<std::string>> parts) {
        std::vector<std::string> all;
        for (const auto& part : parts)
            all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    const std::vector<std::string> tick = {"ProcessTimer", "UpdateParticles"};
    const std::vector<std::string> noTick = {"ProcessTimer"};
    const std::vector<std::string> flip = {"FlipDevice"};
    const Case cases[] = {
        {"smooth", true, true, join({tick, drawing, flip, noTick, drawing, flip})},
        {"smooth, every frame drawn", true, false,
         join({tick, drawing, flip, noTick, drawing, flip})},
        {"whole ticks", false, true, join({tick, drawing, noTick, flip})},
        {"whole ticks, every frame drawn", false, false,
         join({drawing, tick, flip, drawing, noTick, flip})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Director d;
        d.form.SmoothMotion = c.smooth;
        d.form.SkipRepeatedFrames = c.skipRepeats;
        d.form.FormCreate();
        d.stage.logTicks = true;
        d.form.TimerTimer(); // the first picture
        d.log.clear();
        d.stage.ticksPerProcess = 1;
        d.form.TimerTimer();
        d.stage.ticksPerProcess = 0;
        EXPECT_TRUE(d.form.FrameDue());
        d.form.TimerTimer();
        EXPECT_EQ(d.log, c.frames);
        EXPECT_EQ(d.form.FrameDue(), c.smooth || !c.skipRepeats);
    }
}

TEST(MainFormFrame, PalaceRightAlignedAtTheTopLogoInTheBottomLeftCorner) {
    Director d;
    d.form.FormCreate();
    d.form.DeviceRender();
    // Fatal, because both entries are indexed below.
    ASSERT_EQ(d.stage.pictureDraws.size(), 2u);
    const auto& palace = d.stage.pictureDraws[0];
    // A picture is known by its place in the stage's list of names: palace.image is 1 and
    // qorbix.image is 2.
    EXPECT_EQ(palace.picture, 1);
    EXPECT_EQ(palace.pattern, 0);
    EXPECT_EQ(palace.x, 1024.0f - 400.0f);
    EXPECT_EQ(palace.y, 0.0f);
    EXPECT_EQ(palace.effect, 1284u);
    const auto& logo = d.stage.pictureDraws[1];
    EXPECT_EQ(logo.picture, 2);
    EXPECT_EQ(logo.pattern, 0);
    EXPECT_EQ(logo.x, 0.0f);
    // 768 - 32, which leaves the logo the last 32 rows of the window.
    EXPECT_EQ(logo.y, 736.0f);
    EXPECT_EQ(logo.effect, 1284u);
}

TEST(MainFormFrame, AMissingOverlayPictureIsSkipped) {
    struct Case {
        std::vector<std::string> names;
        std::vector<std::string> drawn;
    };
    // The two pictures do not depend on each other: when one is missing the other is still drawn,
    // and the particles are drawn in any case.
    const Case cases[] = {
        {{"sparks.image", "qorbix.image"}, {"DrawParticles", "DrawPicture qorbix.image"}},
        {{"sparks.image", "palace.image"}, {"DrawParticles", "DrawPicture palace.image"}},
        {{}, {"DrawParticles"}},
    };
    for (const Case& c : cases) {
        Director d;
        // Has to be set before FormCreate, which loads the pictures and looks up the two names.
        d.stage.pictureNames = c.names;
        d.form.FormCreate();
        d.log.clear();
        d.form.DeviceRender();
        EXPECT_EQ(d.log, c.drawn);
    }
}

// The overlay pictures are found by name when the device loads its pictures, not in
// every frame; a device made again (after a reset) finds them again.
TEST(MainFormFrame, OverlayPicturesAreLookedUpOnceWhenThePicturesLoad) {
    Director d;
    d.form.FormCreate();
    const int afterStartup = d.stage.pictureLookups;
    // One lookup for the palace and one for the logo.
    EXPECT_EQ(afterStartup, 2);
    for (int frame = 0; frame < 5; ++frame)
        d.form.TimerTimer();
    EXPECT_EQ(d.stage.pictureLookups, afterStartup);
    EXPECT_EQ(d.stage.pictureDraws.size(), 10u);

    // The palace is gone and the logo moves from place 2 to place 1. Numbers kept from the first
    // load would now be wrong: the palace's old number 1 means the logo, and the logo's old number
    // 2 is past the end.
    d.stage.pictureNames = {"sparks.image", "qorbix.image"};
    bool success = true;
    d.log.clear();
    d.form.DeviceInitialize(success);
    d.form.DeviceRender();
    EXPECT_EQ(d.log, (std::vector<std::string>{"LoadPictures", "DrawParticles",
                                               "DrawPicture qorbix.image"}));
}

// Runs ticks until `volleys` volleys have come and checks every schedule rule on the way.
TEST(MainFormSchedule, VolleysOfTwoToSixEvery36To45TicksWithinTheLaunchArea) {
    for (std::uint32_t seed : {0u, 1u, 77u, 0xDEADBEEFu}) {
        SCOPED_TRACE(seed);
        Director d;
        d.form.FormCreate();
        // Comes after FormCreate, since start-up seeds the generator from the clock and would
        // replace a seed set earlier.
        SeedRandomInt(seed);
        bool seen[46] = {};
        int ticksSinceVolley = 0;
        // Counts volleys, not ticks, so the header has no increment; a tick without launches goes
        // round again through the continue.
        for (int volley = 0; volley < 300;) {
            const std::size_t before = d.stage.launches.size();
            d.form.TimerProcess();
            ++ticksSinceVolley;
            const std::size_t launched = d.stage.launches.size() - before;
            if (launched == 0) {
                ASSERT_EQ(d.form.LaunchTicks, ticksSinceVolley);
                ASSERT_LT(ticksSinceVolley, 45) << "no volley by the 45th tick";
                continue;
            }
            // Both limits follow from one rule: each tick draws 35 + RandomInt(10), and a volley
            // comes once the tick count is above it. At tick 36 only a draw of 0 will do, 1 chance
            // in 10; at tick 40 it is 5 in 10; at tick 45 even the largest sum, 44, is passed.
            ASSERT_GE(ticksSinceVolley, 36);
            ASSERT_LE(ticksSinceVolley, 45);
            seen[ticksSinceVolley] = true;
            ASSERT_GE(launched, 2u);
            ASSERT_LE(launched, 6u);
            ASSERT_EQ(d.form.LaunchTicks, 0);
            for (std::size_t i = before; i < d.stage.launches.size(); ++i) {
                const auto& call = d.stage.launches[i];
                // RandomInt(n) gives 0 to n - 1, so RandomInt(700) + 100 ends at 799, and
                // RandomInt(400) - 50 runs from -50, above the window's top edge, to 349.
                EXPECT_GE(call.position.x, 100.0f);
                EXPECT_LE(call.position.x, 799.0f);
                EXPECT_GE(call.position.y, -50.0f);
                EXPECT_LE(call.position.y, 349.0f);
                EXPECT_GE(call.templateIndex, 0);
                EXPECT_LT(call.templateIndex, d.stage.templateCount);
            }
            ticksSinceVolley = 0;
            ++volley;
        }
        // Over 300 volleys every gap from 36 to 42 ticks turns up (a gap of 45 needs nine
        // misses in a row, about 4 in 10,000 volleys, so the longest gaps are too rare to
        // demand here).
        for (int gap = 36; gap <= 42; ++gap)
            EXPECT_TRUE(seen[gap]) << gap;
    }
}

TEST(MainFormSchedule, DrawsInTheOrderXThenYThenTemplate) {
    // The same seed replayed by hand: the first volley's draws come in this order.
    Director d;
    d.form.FormCreate();
    // The first pass only finds out how many ticks the volley took; the replay below needs that
    // number to know how many draws to skip.
    SeedRandomInt(42);
    int ticks = 0;
    while (d.stage.launches.empty()) {
        d.form.TimerProcess();
        ++ticks;
    }
    SeedRandomInt(42);
    // Each tick without a volley used up one number, so ticks - 1 of them are skipped to reach the
    // volley's own tick.
    for (int t = 1; t < ticks; ++t)
        RandomInt(10);
    // The draw of the tick that launched. It has to be taken here, or the volley's size would be
    // read from it and every later value would be off by one draw.
    ASSERT_LE(35 + RandomInt(10), 45);
    // 0 to 4 plus 2, hence two to six effects.
    const int count = RandomInt(5) + 2;
    ASSERT_EQ(static_cast<int>(d.stage.launches.size()), count);
    for (int i = 0; i < count; ++i) {
        // Each draw has a statement of its own, because C++ leaves the order in which function
        // arguments are evaluated open, and a different order would swap the numbers.
        const float x = static_cast<float>(RandomInt(700) + 100);
        const float y = static_cast<float>(RandomInt(400) - 50);
        const int t = RandomInt(d.stage.templateCount);
        EXPECT_EQ(d.stage.launches[i].position.x, x);
        EXPECT_EQ(d.stage.launches[i].position.y, y);
        EXPECT_EQ(d.stage.launches[i].templateIndex, t);
    }
}

TEST(MainFormSchedule, EachVolleyIsReportedOnceWithItsLaunchPointsAndTheDrawsUnchanged) {
    // The same seed with and without a listener: the same launches, and the listener
    // hears each volley once, after its launches, with exactly their points.
    std::vector<RecordingStage::LaunchCall> unheard;
    {
        Director d;
        d.form.FormCreate();
        SeedRandomInt(9);
        for (int i = 0; i < 400; ++i)
            d.form.TimerProcess();
        unheard = d.stage.launches;
    }
    Director d;
    std::vector<std::vector<Point2>> volleys;
    // The span only views the director's points, so they are copied for the checks made after the
    // call.
    d.form.OnVolley = [&](std::span<const Point2> launches) {
        volleys.emplace_back(launches.begin(), launches.end());
        EXPECT_EQ(d.form.LaunchTicks, 0) << "heard before the volley was complete";
    };
    d.form.FormCreate();
    SeedRandomInt(9);
    std::size_t heard = 0;
    for (int i = 0; i < 400; ++i) {
        const std::size_t before = d.stage.launches.size();
        d.form.TimerProcess();
        const std::size_t launched = d.stage.launches.size() - before;
        // A tick brings one report if it launched anything and none otherwise, and the report has
        // arrived by the time TimerProcess returns.
        ASSERT_EQ(volleys.size(), heard + (launched > 0 ? 1 : 0));
        if (launched == 0) continue;
        ASSERT_EQ(volleys.back().size(), launched);
        for (std::size_t k = 0; k < launched; ++k) {
            EXPECT_EQ(volleys.back()[k].x, d.stage.launches[before + k].position.x);
            EXPECT_EQ(volleys.back()[k].y, d.stage.launches[before + k].position.y);
        }
        ++heard;
    }
    // No gap is longer than 45 ticks, so 400 ticks hold at least 8 volleys (8 * 45 = 360).
    EXPECT_GE(heard, 8u);
    // If reporting a volley used up even one random number, the launches of the later volleys
    // would differ from those of the run without a listener.
    ASSERT_EQ(d.stage.launches.size(), unheard.size());
    for (std::size_t k = 0; k < unheard.size(); ++k) {
        EXPECT_EQ(d.stage.launches[k].templateIndex, unheard[k].templateIndex);
        EXPECT_EQ(d.stage.launches[k].position.x, unheard[k].position.x);
    }
}

TEST(MainFormSchedule, WithoutTemplatesEveryLaunchAsksForTemplateZero) {
    Director d;
    d.stage.templateCount = 0;
    d.form.FormCreate();
    // The longest gap is 45 ticks, so 46 are sure to bring a volley.
    for (int i = 0; i < 46; ++i)
        d.form.TimerProcess();
    ASSERT_FALSE(d.stage.launches.empty());
    for (const auto& call : d.stage.launches)
        EXPECT_EQ(call.templateIndex, 0);
}

// The launch rate the content build plans with is the one the schedule really has: a
// long seeded run of the director agrees with the mean interval and the mean volley size.
TEST(MainFormSchedule, MeanIntervalAndVolleySizeMatchARunOfTheSchedule) {
    Director d;
    d.form.FormCreate();
    SeedRandomInt(2024);
    // By the draw rule the mean interval is 36 + 0.9 + 0.9 * 0.8 + 0.9 * 0.8 * 0.7 and so on, one
    // term for each further miss, about 38.66 ticks. Sizes from 2 to 6 are equally likely, so
    // their mean is 4.
    constexpr int kVolleys = 50000;
    long long ticks = 0;
    // The loop ends with the tick of the last volley, so ticks is the sum of exactly kVolleys
    // complete intervals.
    for (int volleys = 0; volleys < kVolleys; ++ticks) {
        const std::size_t before = d.stage.launches.size();
        d.form.TimerProcess();
        if (d.stage.launches.size() != before) ++volleys;
    }
    // One interval spreads over about 2 ticks and one size over about 1.4 effects:
    // 50,000 volleys pin both means to about 0.01, closer than any change of the
    // schedule's numbers would move them.
    EXPECT_NEAR(static_cast<double>(ticks) / kVolleys, MainForm::MeanVolleyIntervalTicks(), 0.03);
    EXPECT_NEAR(static_cast<double>(d.stage.launches.size()) / kVolleys, MainForm::MeanVolleySize(),
                0.03);
}

// ---------------------------------------------------------------------------
// Solo effect
// ---------------------------------------------------------------------------

SoloEffect Solo(bool overlayPictures, bool relaunch) {
    SoloEffect solo;
    // The launch test reads this figure back to see that these settings reach the stage.
    solo.settings.EmitDuration = 1.5f;
    solo.picture = "qorbix.image";
    solo.point = Point2(300.0f, 200.0f);
    solo.overlayPictures = overlayPictures;
    solo.relaunch = relaunch;
    return solo;
}

TEST(MainFormSolo, StartsTheOneEffectAtItsPointWithItsPictureAfterStartUp) {
    for (bool overlay : {false, true}) {
        SCOPED_TRACE(overlay);
        Director d;
        // Has to be set before FormCreate, whose last step launches the effect.
        d.form.Solo = Solo(overlay, false);
        d.log.clear();
        d.form.FormCreate();
        ASSERT_FALSE(d.log.empty());
        EXPECT_EQ(d.log.back(), "LaunchEffect 2"); // qorbix.image is picture 2
        ASSERT_EQ(d.stage.effectLaunches.size(), 1u);
        const auto& launch = d.stage.effectLaunches[0];
        EXPECT_EQ(launch.settings.EmitDuration, 1.5f);
        EXPECT_EQ(launch.position.x, 300.0f);
        EXPECT_EQ(launch.position.y, 200.0f);

        // The palace and the logo only when asked for.
        d.log.clear();
        // The effect uses the same picture as the logo, yet that alone does not put the logo on
        // the screen.
        d.form.DeviceRender();
        const std::vector<std::string> withPictures = {"DrawParticles", "DrawPicture palace.image",
                                                       "DrawPicture qorbix.image"};
        EXPECT_EQ(d.log, overlay ? withPictures : std::vector<std::string>{"DrawParticles"});
    }
}

TEST(MainFormSolo, NoVolleyAndNoDrawOfTheGeneratorsRelaunchOnlyWhenAskedAndEnded) {
    struct Case {
        bool relaunch;
        int running; // effects the stage reports after each tick
        std::size_t launchesAfterTicks;
    };
    const Case cases[] = {
        {false, 0, 1},      // ended, but no relaunch asked for
        {true, 1, 1},       // still running
        {true, 0, 1 + 100}, // relaunched in every tick it had ended
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.relaunch << " " << c.running);
        Director d;
        d.form.Solo = Solo(false, c.relaunch);
        d.form.FormCreate();
        // The stage goes on reporting this number however often an effect is launched. With 0,
        // each of the 100 ticks finds the effect ended and launches it again, on top of the one
        // launch at start-up.
        d.stage.runningEffects = c.running;
        SeedRandomInt(99);
        for (int i = 0; i < 100; ++i)
            d.form.TimerProcess();
        EXPECT_TRUE(d.stage.launches.empty());
        EXPECT_EQ(d.stage.effectLaunches.size(), c.launchesAfterTicks);
        // The particles are moved on in every tick, whether or not the effect is still running.
        EXPECT_EQ(d.stage.updates.size(), 100u);
        // The integer generator is where the seed left it.
        const int next = RandomInt(1 << 30);
        SeedRandomInt(99);
        EXPECT_EQ(next, RandomInt(1 << 30));
    }
}

// ---------------------------------------------------------------------------
// Input
// ---------------------------------------------------------------------------

struct Move {
    int x, y;
};

TEST(MainFormInput, MouseRule) {
    struct Case {
        const char* name;
        bool armed;
        std::vector<Move> moves;
        bool staysOpen;
    };
    // Each axis is judged on its own, against the position before. From (103, 100) to (106, 103)
    // the straight distance is over 4 pixels, yet neither axis changes by more than 3 and the
    // window stays open. The direction does not matter, as the move from 100 to 96 shows.
    const Case cases[] = {
        {"three moves of 3 pixels", true, {{100, 100}, {103, 100}, {106, 103}, {109, 106}}, true},
        {"one move of 4 pixels", true, {{100, 100}, {104, 100}}, false},
        {"4 pixels down", true, {{100, 100}, {100, 96}}, false},
        {"first move after arming never closes", true, {{700, 500}}, true},
        {"many small moves add up to a long way",
         true,
         {{0, 0}, {3, 3}, {6, 6}, {9, 9}, {12, 12}, {15, 15}, {18, 18}},
         true},
        {"unarmed first move is measured from the origin", false, {{4, 0}}, false},
        {"unarmed first move near the origin", false, {{3, 3}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Director d;
        // FormCreate is not called here, so the flag is set by hand, and in the unarmed cases the
        // last position is still the origin.
        d.form.AwaitFirstMove = c.armed;
        for (const Move& m : c.moves)
            d.form.FormMouseMove(m.x, m.y);
        EXPECT_EQ(d.window.open, c.staysOpen);
        // The position is stored on every move, even the one that closes the window. That is why
        // slow movement never adds up to a long way.
        EXPECT_EQ(d.form.LastMouseX, c.moves.back().x);
        EXPECT_EQ(d.form.LastMouseY, c.moves.back().y);
    }
}

TEST(MainFormInput, AnyKeyCloses) {
    // Both ends of the 16-bit range and a value between them: no key code is an exception.
    for (std::uint16_t key : {std::uint16_t{0}, std::uint16_t{27}, std::uint16_t{0xFFFF}}) {
        Director d;
        d.form.HandleEvent({platform::WindowEvent::Kind::KeyDown, 0, 0, key});
        EXPECT_FALSE(d.window.open) << key;
    }
}

TEST(MainFormInput, MessageLoopDispatchesEventsBeforeIdleWork) {
    Director d;
    d.window.events.push_back({platform::WindowEvent::Kind::MouseMove, 10, 10, 0});
    d.window.events.push_back({platform::WindowEvent::Kind::MouseMove, 12, 10, 0});
    // Without this the move to (10, 10) would be measured from the origin and close the window
    // before any idle pass.
    d.form.AwaitFirstMove = true;
    int idles = 0;
    platform::RunMessageLoop(
        d.window, [&](const platform::WindowEvent& e) { d.form.HandleEvent(e); },
        [&] {
            // Holds in the third pass too, since the key is queued only after this check.
            EXPECT_TRUE(d.window.events.empty());
            if (++idles == 3)
                d.window.events.push_back({platform::WindowEvent::Kind::KeyDown, 0, 0, 65});
            return 0;
        });
    // The key is dispatched ahead of a fourth idle pass; it closes the window, and the loop
    // returns.
    EXPECT_EQ(idles, 3);
    EXPECT_FALSE(d.window.open);
}

} // namespace
} // namespace pyrelume
