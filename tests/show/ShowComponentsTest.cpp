// The show's real components under the director, on the recording graphics layer and a
// recording audio library: the default archive starts the whole show, frames draw and
// ticks launch, a missing archive leaves an empty one and a black show, and shutdown
// releases everything.
#include "../sound/RecordingAudio.h"
#include "AllocationCounter.h"
#include "FakeTime.h"
#include "FakeWindow.h"
#include "ScratchFolder.h"
#include "particles/Random.h"
#include "render/Image.h"
#include "render/RecordingGraphics.h"
#include "show/MainForm.h"
#include "show/ShowComponents.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

namespace pyrelume {
namespace {

namespace fs = std::filesystem;

class ShowComponentsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(scratch_.Path().empty()); }

    std::string P(const std::string& name) const { return scratch_ / name; }

    // Runs frames of 20 ms: one tick each.
    void RunFrames(ShowComponents& components, int frames) {
        for (int i = 0; i < frames; ++i) {
            time.AdvanceMs(20);
            bool done = false;
            components.Timer.IdleStep(done);
        }
    }

    int PlayCalls() const {
        return static_cast<int>(
            std::count_if(audio.log.begin(), audio.log.end(),
                          [](const auto& l) { return l.rfind("Play ", 0) == 0; }));
    }

    testing::ScratchFolder scratch_;
    RecordingGraphics graphics;
    testing::RecordingAudio audio;
    testing::FakeTime time;
    testing::FakeWindow window;
};

TEST_F(ShowComponentsTest, TheDefaultArchiveStartsTheWholeShow) {
    const std::string archive = std::string(PYRELUME_BUILD_DIR) + "/dist/Brightmoor.bas";
    ASSERT_TRUE(fs::exists(archive)) << "default archive not built: " << archive;
    fs::copy_file(archive, P("Brightmoor.bas"));
    ShowOptions options;
    options.archiveFileName = P("Brightmoor.bas");
    ShowComponents components(graphics, time, audio, options);
    MainForm form(window, components, [](const std::string&, const std::string& text) {
        ADD_FAILURE() << "message box: " << text;
    });
    form.FormCreate();
    ASSERT_TRUE(form.Running());

    // Pictures first in archive order, the sprite first of all; every effect record is a
    // template; the first sound plays looped.
    ASSERT_GE(components.Images.Count(), 3);
    EXPECT_GE(components.FindPicture("palace.image"), 0);
    EXPECT_GE(components.FindPicture("QORBIX.image"), 0);
    ASSERT_NE(components.Particles(), nullptr);
    EXPECT_GE(components.TemplateCount(), 10);
    EXPECT_EQ(PlayCalls(), 1);
    EXPECT_TRUE(components.Timer.Enabled());
    EXPECT_FALSE(window.pointerVisible);

    // Two seconds: volleys come, effects run and their particles are drawn.
    SeedRandomInt(5);
    graphics.ClearRecords();
    RunFrames(components, 100);
    EXPECT_GT(components.Particles()->Count(), 0);
    EXPECT_EQ(graphics.presents, 100);
    const int drawsWithPictures = graphics.DrawCallCount();
    EXPECT_GT(drawsWithPictures, 100); // the palace and the logo alone draw every frame

    form.FormDestroy();
    EXPECT_EQ(components.Particles(), nullptr);
    EXPECT_FALSE(components.Device.Initialized());
    EXPECT_TRUE(window.pointerVisible);
}

TEST_F(ShowComponentsTest, FramesAndTicksWithoutAVolleyAllocateNothing) {
    const std::string archive = std::string(PYRELUME_BUILD_DIR) + "/dist/Brightmoor.bas";
    ASSERT_TRUE(fs::exists(archive)) << "default archive not built: " << archive;
    ShowOptions options;
    options.archiveFileName = archive;
    options.windowed = true;
    // The recorder only counts, into lists long enough for any frame: what allocates is
    // the show's own doing.
    graphics.keepDrawContents = false;
    graphics.draws.reserve(1 << 14);
    graphics.stateCalls.reserve(1 << 16);
    ShowComponents components(graphics, time, audio, options);
    MainForm form(window, components, {});
    form.FormCreate();
    ASSERT_TRUE(form.Running());
    SeedRandomInt(9);

    // Launching a volley makes the new effects' pools; every other frame, with its
    // drawing, its tick and its present, must not allocate at all.
    int quietFrames = 0;
    std::size_t quietAllocations = 0;
    for (int frame = 0; frame < 600; ++frame) {
        graphics.ClearRecords();
        const std::size_t before = testing::AllocationCount();
        time.AdvanceMs(20);
        bool done = false;
        components.Timer.IdleStep(done);
        const std::size_t allocations = testing::AllocationCount() - before;
        // Skip the warm-up (the recorder's lists grow to their size) and volley frames.
        if (frame >= 100 && form.LaunchTicks != 0) {
            ++quietFrames;
            quietAllocations += allocations;
        }
    }
    EXPECT_GT(quietFrames, 400);
    EXPECT_GT(components.Particles()->Count(), 0);
    EXPECT_EQ(quietAllocations, 0u);
    form.FormDestroy();
}

TEST_F(ShowComponentsTest, AMissingArchiveIsWrittenEmptyAndTheShowRunsBlack) {
    ShowOptions options;
    options.archiveFileName = P("Brightmoor.bas");
    ShowComponents components(graphics, time, audio, options);
    MainForm form(window, components, [](const std::string&, const std::string& text) {
        ADD_FAILURE() << "message box: " << text;
    });
    form.FormCreate();
    ASSERT_TRUE(form.Running());
    ASSERT_TRUE(fs::exists(P("Brightmoor.bas")));
    EXPECT_EQ(fs::file_size(P("Brightmoor.bas")), 12u);
    EXPECT_EQ(components.Images.Count(), 0);
    EXPECT_EQ(components.TemplateCount(), 0);
    EXPECT_EQ(PlayCalls(), 0);

    graphics.ClearRecords();
    RunFrames(components, 100); // two volleys' worth of ticks: every launch is refused
    EXPECT_EQ(components.Particles()->Count(), 0);
    EXPECT_EQ(graphics.DrawCallCount(), 0);
    EXPECT_EQ(graphics.presents, 100);
    form.FormDestroy();
}

TEST_F(ShowComponentsTest, ADeviceThatCannotStartShowsTheMessageAndRunsNothing) {
    graphics.modes.clear(); // no 1024 x 768 mode
    ShowOptions options;
    options.archiveFileName = P("Brightmoor.bas");
    ShowComponents components(graphics, time, audio, options);
    std::string message;
    MainForm form(window, components,
                  [&message](const std::string&, const std::string& text) { message = text; });
    form.FormCreate();
    EXPECT_FALSE(form.Running());
    EXPECT_EQ(message, "Device initializing failed!");
    EXPECT_FALSE(components.Timer.Enabled());
    RunFrames(components, 10);
    EXPECT_EQ(graphics.presents, 0);
    form.FormDestroy();
}

} // namespace
} // namespace pyrelume
