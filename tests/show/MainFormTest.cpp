// The show window's input rule and start-up of the skeleton.
#include "FakeTime.h"
#include "FakeWindow.h"
#include "show/MainForm.h"

#include <gtest/gtest.h>

#include <vector>

namespace pyrelume {
namespace {

struct Move {
    int x, y;
};

TEST(MainFormTest, MouseRule) {
    struct Case {
        const char* name;
        bool armed;
        std::vector<Move> moves;
        bool staysOpen;
    };
    const Case cases[] = {
        {"three moves of 3 pixels", true, {{100, 100}, {103, 100}, {106, 103}, {109, 106}}, true},
        {"one move of 4 pixels", true, {{100, 100}, {104, 100}}, false},
        {"4 pixels down", true, {{100, 100}, {100, 96}}, false},
        {"first move after arming never closes", true, {{700, 500}}, true},
        {"many small moves add up to a long way", true,
         {{0, 0}, {3, 3}, {6, 6}, {9, 9}, {12, 12}, {15, 15}, {18, 18}}, true},
        {"unarmed first move is measured from the origin", false, {{4, 0}}, false},
        {"unarmed first move near the origin", false, {{3, 3}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::FakeWindow window;
        testing::FakeTime time;
        MainForm form(window, time);
        form.AwaitFirstMove = c.armed;
        for (const Move& m : c.moves) form.FormMouseMove(m.x, m.y);
        EXPECT_EQ(window.open, c.staysOpen);
        EXPECT_EQ(form.LastMouseX, c.moves.back().x);
        EXPECT_EQ(form.LastMouseY, c.moves.back().y);
    }
}

TEST(MainFormTest, AnyKeyCloses) {
    for (std::uint16_t key : {std::uint16_t{0}, std::uint16_t{27}, std::uint16_t{0xFFFF}}) {
        testing::FakeWindow window;
        testing::FakeTime time;
        MainForm form(window, time);
        form.HandleEvent({platform::WindowEvent::Kind::KeyDown, 0, 0, key});
        EXPECT_FALSE(window.open) << key;
    }
}

TEST(MainFormTest, StartArmsCaptureHidesPointerAndEnablesClock) {
    testing::FakeWindow window;
    testing::FakeTime time;
    MainForm form(window, time);
    EXPECT_EQ(window.caption, "Pyrelume");
    EXPECT_FALSE(form.Timer().Enabled());
    form.FormCreate();
    EXPECT_EQ(window.width, 1024);
    EXPECT_EQ(window.height, 768);
    EXPECT_TRUE(form.AwaitFirstMove);
    EXPECT_FALSE(window.pointerVisible);
    EXPECT_TRUE(form.Timer().Enabled());
    EXPECT_EQ(form.Timer().Speed(), 50.0);
    EXPECT_EQ(form.Timer().MaxFPS(), 2000);
    form.FormDestroy();
    EXPECT_TRUE(window.pointerVisible);
}

TEST(MainFormTest, MessageLoopDispatchesEventsBeforeIdleWork) {
    testing::FakeWindow window;
    window.events.push_back({platform::WindowEvent::Kind::MouseMove, 10, 10, 0});
    window.events.push_back({platform::WindowEvent::Kind::MouseMove, 12, 10, 0});
    testing::FakeTime time;
    MainForm form(window, time);
    form.AwaitFirstMove = true;
    int idles = 0;
    platform::RunMessageLoop(
        window, [&](const platform::WindowEvent& e) { form.HandleEvent(e); },
        [&] {
            EXPECT_TRUE(window.events.empty());
            if (++idles == 3) window.events.push_back({platform::WindowEvent::Kind::KeyDown, 0, 0, 65});
        });
    EXPECT_EQ(idles, 3);
    EXPECT_FALSE(window.open);
}

} // namespace
} // namespace pyrelume
