// The show host: frames that would repeat the picture on screen are skipped without
// changing a single picture that is shown; the loop sleeps until the next tick; the
// stage fits a host's window and follows its resizes; input ends only a show in its own
// window; the frame cap applies; a hack that was stopped for minutes goes on where it
// was, without a burst of ticks or sounds.
#include "../sound/RecordingAudio.h"
#include "archive/Archive.h"
#include "archive/ImageRecord.h"
#include "FakeTime.h"
#include "FakeWindow.h"
#include "particles/Random.h"
#include "render/RecordingGraphics.h"
#include "show/ShowCommandLine.h"
#include "render/CpuGraphics.h"
#include "show/ShowHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace pyrelume {
namespace {

std::string DefaultArchive() {
    return std::string(PYRELUME_BUILD_DIR) + "/dist/Brightmoor.bas";
}

FrontendOptions Options(bool skip) {
    FrontendOptions options;
    options.archive = DefaultArchive();
    options.archiveReadOnly = true;
    options.seed = 11;
    options.skipRepeatedFrames = skip;
    options.messageBox = [](const std::string&, const std::string&) {};
    return options;
}

// The seams a host runs on, with nobody watching.
struct Seams {
    RecordingGraphics graphics;
    testing::RecordingAudio audio;
    testing::FakeTime time;
    testing::FakeWindow window;
};

// A digest of what one presented frame drew: every vertex of every draw and the
// texture it used.
std::uint64_t Digest(const RecordingGraphics& graphics) {
    std::uint64_t h = 1469598103934665603ull;
    auto mix = [&h](const void* data, std::size_t size) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i)
            h = (h ^ bytes[i]) * 1099511628211ull;
    };
    for (const auto& draw : graphics.draws) {
        mix(&draw.texture, sizeof draw.texture);
        mix(draw.vertices.data(), draw.vertices.size() * sizeof(ScreenVertex));
        mix(draw.indices.data(), draw.indices.size() * sizeof(std::uint16_t));
    }
    return h;
}

// Runs a show through frames of the given lengths (cycled) and returns the digest of
// every presented picture, in order.
std::vector<std::uint64_t> PresentedPictures(bool skip, const std::vector<double>& frameMs,
                                             int frames, std::uint64_t* skipped = nullptr) {
    SetRandomFloatSeed(0);
    Seams s;
    RecordingGraphics& graphics = s.graphics;
    testing::FakeTime& time = s.time;
    ShowHost host(s.window, s.time, s.graphics, s.audio, Options(skip));
    EXPECT_TRUE(host.Start());
    std::vector<std::uint64_t> pictures;
    int presents = graphics.presents;
    graphics.draws.clear();
    for (int i = 0; i < frames; ++i) {
        time.AdvanceMs(frameMs[static_cast<std::size_t>(i) % frameMs.size()]);
        host.IdleStep();
        if (graphics.presents != presents) {
            presents = graphics.presents;
            pictures.push_back(Digest(graphics));
        }
        graphics.draws.clear();
    }
    if (skipped != nullptr) *skipped = host.FramesSkipped();
    host.Stop();
    return pictures;
}

std::vector<std::uint64_t> WithoutRepeats(std::vector<std::uint64_t> pictures) {
    std::vector<std::uint64_t> distinct;
    for (std::uint64_t p : pictures)
        if (distinct.empty() || distinct.back() != p) distinct.push_back(p);
    return distinct;
}

TEST(ShowHostFrames, SkippingRepeatsShowsTheSameSequenceOfPictures) {
    ASSERT_TRUE(std::filesystem::exists(DefaultArchive())) << "default archive not built";
    // Frames much shorter than a tick (most repeat the last picture), around a tick,
    // and longer than several ticks.
    const std::vector<std::vector<double>> patterns = {
        {3.0}, {1.0, 7.0, 13.0, 2.0}, {19.0, 21.0, 45.0, 0.5, 0.5, 90.0}};
    for (const auto& pattern : patterns) {
        const int frames = 1500;
        const auto every = PresentedPictures(false, pattern, frames);
        std::uint64_t skipped = 0;
        const auto changed = PresentedPictures(true, pattern, frames, &skipped);
        EXPECT_EQ(WithoutRepeats(changed), WithoutRepeats(every)) << pattern.size();
        // The volleys came: the pictures moved.
        EXPECT_GT(WithoutRepeats(every).size(), 50u);
        if (pattern[0] < 20.0) {
            EXPECT_GT(skipped, 0u);
            EXPECT_LT(changed.size(), every.size());
        }
    }
}

TEST(ShowHostFrames, AfterARepeatTheLoopSleepsUntilTheNextTick) {
    Seams s;
    RecordingGraphics& graphics = s.graphics;
    testing::FakeTime& time = s.time;
    ShowHost host(s.window, s.time, s.graphics, s.audio, Options(true));
    ASSERT_TRUE(host.Start());
    host.IdleStep();    // the first picture
    time.AdvanceMs(20); // one tick owed, run after this frame's (skipped) drawing
    EXPECT_EQ(host.IdleStep(), 0) << "a tick ran: its picture is drawn without a sleep";
    time.AdvanceMs(5);
    const int presents = graphics.presents;
    host.IdleStep(); // the state after the tick: drawn
    EXPECT_EQ(graphics.presents, presents + 1);
    time.AdvanceMs(5);
    const int wait = host.IdleStep(); // nothing ticked since: a repeat
    EXPECT_EQ(graphics.presents, presents + 1);
    EXPECT_GE(wait, 9);
    EXPECT_LE(wait, 20);
    host.Stop();
}

TEST(ShowHostFrames, TheFrameCapSetsTheClocksLimit) {
    Seams s;
    FrontendOptions options = Options(true);
    options.frameCap = 30;
    ShowHost host(s.window, s.time, s.graphics, s.audio, options);
    EXPECT_EQ(host.Components().Timer.MaxFPS(), 30);
    FrontendOptions uncapped = Options(true);
    ShowHost design(s.window, s.time, s.graphics, s.audio, uncapped);
    EXPECT_EQ(design.Components().Timer.MaxFPS(), 2000);
}

// The show's loop with a cap, on a clock whose sleeps take the time they ask for: every
// pass costs 4 ms of work, and the wait a pass asks for (for the next tick, after a
// skipped repeat) passes with no event. Returns the times of the presented frames, in
// milliseconds.
std::vector<double> CappedPresents(int cap, bool smooth, double seconds) {
    struct SleepingTime : testing::FakeTime {
        void SleepMs(std::uint32_t ms) override { AdvanceMs(ms); }
    };
    RecordingGraphics graphics;
    graphics.keepDrawContents = false;
    testing::RecordingAudio audio;
    SleepingTime time;
    testing::FakeWindow window;
    FrontendOptions options = Options(true);
    options.frameCap = cap;
    options.smooth = smooth;
    ShowHost host(window, time, graphics, audio, options);
    EXPECT_TRUE(host.Start());
    std::vector<double> presents;
    int presented = graphics.presents;
    while (static_cast<double>(time.counter) < seconds * 1e6) {
        time.AdvanceMs(4);
        const int waitMs = host.IdleStep();
        if (graphics.presents != presented) {
            presented = graphics.presents;
            presents.push_back(static_cast<double>(time.counter) / 1000.0);
        }
        time.AdvanceMs(waitMs);
    }
    host.Stop();
    return presents;
}

// The cap bounds the frames that are presented, with or without repeats skipped: no
// second holds more than the cap, and the cap is nearly reached.
TEST(ShowHostFrames, TheCapHoldsForPresentedFrames) {
    for (int cap : {5, 20, 30, 60}) {
        for (bool smooth : {false, true}) {
            SCOPED_TRACE(::testing::Message() << cap << " a second, smooth " << smooth);
            const std::vector<double> at = CappedPresents(cap, smooth, 6.0);
            const auto n = static_cast<std::size_t>(cap);
            ASSERT_GT(at.size(), 4 * n);
            for (std::size_t i = n; i < at.size(); ++i)
                EXPECT_GE(at[i] - at[i - n], 1000.0) << "frame " << i;
            // Whole-tick frames come at most once a tick, 50 a second; smooth ones as
            // often as the cap lets them.
            const double rate = (at.size() - 1) * 1000.0 / (at.back() - at.front());
            EXPECT_GE(rate, 0.9 * (smooth ? cap : std::min(cap, 50)));
        }
    }
}

// The name of the first picture record of the default archive: every spark's sprite.
std::string FirstPictureName() {
    Archive archive;
    archive.SetFileName(DefaultArchive());
    archive.SetOpenMode(opReadOnly);
    if (!archive.OpenArchive()) return {};
    for (std::int32_t i = 0; i < archive.RecordCount(); ++i)
        if (archive.RecordTypeAt(i) == ImageRecordType) return archive.RecordNameAt(i);
    return {};
}

// One spark alone, flying right at 100 pixels a second with nothing pulling it, run by
// the host in frames of 1 / fps seconds; returns how far it moved from each presented
// frame to the next, taken from the quad the recording graphics layer was handed.
std::vector<double> SparkSteps(int fps, bool smooth, int frames) {
    Seams s;
    FrontendOptions options = Options(true);
    options.smooth = smooth;
    options.skipRepeatedFrames = false; // every frame presented, repeats too
    EffectSettings spark;
    spark.Effect = 1284;
    spark.EmitRate = 50; // one particle in the first tick, then none
    spark.EmitDuration = 0.03f;
    spark.LifeMin = spark.LifeMax = 60.0f;
    spark.MiddleTime = 0.5f;
    spark.Direction = 1.5707964f;
    spark.SpeedMin = spark.SpeedMax = 100.0f;
    spark.SizeStart = spark.SizeMiddle = spark.SizeEnd = 1.0f;
    spark.ColorStart = spark.ColorMiddle = spark.ColorEnd = 0xFFFFFFFFu;
    options.solo = SoloEffect{spark, FirstPictureName(), Point2(100.0f, 384.0f), false, false};
    ShowHost host(s.window, s.time, s.graphics, s.audio, options);
    EXPECT_TRUE(host.Start());
    std::vector<double> steps;
    double last = -1.0;
    std::int64_t at = 0;
    for (int i = 1; i <= frames; ++i) {
        // Frame times exact to the microsecond, not rounded frame by frame.
        const std::int64_t next = static_cast<std::int64_t>(i) * 1000000 / fps;
        s.time.AdvanceMs(static_cast<double>(next - at) / 1000.0);
        at = next;
        s.graphics.draws.clear();
        host.IdleStep();
        if (s.graphics.draws.empty() || s.graphics.draws[0].vertices.size() != 4) continue;
        double x = 0.0;
        for (const ScreenVertex& v : s.graphics.draws[0].vertices)
            x += v.x / 4.0;
        if (last >= 0.0) steps.push_back(x - last);
        last = x;
    }
    host.Stop();
    return steps;
}

// Smooth frames at any rate move a spark of constant speed by the same distance every
// frame; whole-tick frames move it by whole ticks of 2 pixels, 0, 1 or 2 of them.
TEST(ShowHostFrames, SmoothFramesMoveASteadySparkByEqualSteps) {
    ASSERT_FALSE(FirstPictureName().empty());
    for (int fps : {30, 60, 144, 240}) {
        SCOPED_TRACE(fps);
        const double expected = 100.0 / fps;
        const std::vector<double> smooth = SparkSteps(fps, true, 3 * fps);
        ASSERT_GT(smooth.size(), static_cast<std::size_t>(2 * fps));
        for (std::size_t i = 0; i < smooth.size(); ++i)
            ASSERT_NEAR(smooth[i], expected, expected * 0.01) << "frame " << i;
        const std::vector<double> whole = SparkSteps(fps, false, 3 * fps);
        ASSERT_GT(whole.size(), static_cast<std::size_t>(2 * fps));
        for (std::size_t i = 0; i < whole.size(); ++i) {
            const double ticks = whole[i] / 2.0;
            EXPECT_NEAR(ticks, std::round(ticks), 1e-3) << "frame " << i;
        }
    }
}

TEST(ShowHostStage, TheStageKeepsItsHeightAndTakesTheWindowsAspect) {
    struct Case {
        int w, h;
        bool letterbox;
        int stageWidth;
    };
    const Case cases[] = {
        {1024, 768, false, 1024}, {1920, 1080, false, 1365}, {565, 317, false, 1369},
        {480, 300, false, 1229},  {768, 1024, false, 576},   {1920, 1080, true, 1024},
        {0, 0, false, 1024},      {100000, 10, false, 8192},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ShowHost::StageWidthFor(c.w, c.h, c.letterbox), c.stageWidth)
            << c.w << "x" << c.h;
}

TEST(ShowHostStage, AHostsWindowIsFilledAndFollowedAcrossResizes) {
    Seams s;
    RecordingGraphics& graphics = s.graphics;
    testing::FakeWindow& window = s.window;
    window.width = 1920;
    window.height = 1080;
    FrontendOptions options = Options(true);
    options.ownWindow = false;
    options.letterbox = false;
    options.inputEndsShow = false;
    ShowHost host(s.window, s.time, s.graphics, s.audio, options);
    ASSERT_TRUE(host.Start());
    EXPECT_EQ(host.Components().Device.Width(), 1365);
    EXPECT_EQ(host.Components().Device.Height(), 768);
    EXPECT_FLOAT_EQ(host.Form().StageWidth, 1365.0f);
    EXPECT_EQ(graphics.lastParams.backBufferWidth, 1365);

    window.width = 565;
    window.height = 317;
    host.HandleEvent({platform::WindowEvent::Kind::Resized, 565, 317, 0});
    EXPECT_EQ(host.Components().Device.Width(), 1369);
    EXPECT_EQ(graphics.lastParams.backBufferWidth, 1369);

    // The host handles input: keys and moves do not end the show.
    host.HandleEvent({platform::WindowEvent::Kind::KeyDown, 0, 0, 32});
    host.HandleEvent({platform::WindowEvent::Kind::MouseMove, 500, 500, 0});
    EXPECT_TRUE(window.open);
    host.HandleEvent({platform::WindowEvent::Kind::CloseRequest, 0, 0, 0});
    EXPECT_FALSE(window.open);
    host.Stop();
}

TEST(ShowHostStage, TheOwnWindowKeepsTheStageAndEndsOnInput) {
    Seams s;
    ShowHost host(s.window, s.time, s.graphics, s.audio, Options(true));
    ASSERT_TRUE(host.Start());
    EXPECT_EQ(host.Components().Device.Width(), 1024);
    EXPECT_FALSE(s.graphics.lastParams.windowed);
    host.HandleEvent({platform::WindowEvent::Kind::KeyDown, 0, 0, 32});
    EXPECT_FALSE(s.window.open);
    host.Stop();
}

// ---------------------------------------------------------------------------
// Resolution
// ---------------------------------------------------------------------------

TEST(ShowHostResolution, TheStageIsMappedOntoTheWindowsPixels) {
    struct Case {
        int w, h;
        bool letterbox, native;
        int stageWidth, backWidth, backHeight;
        float scale;
    };
    const Case cases[] = {
        // The stage's own size: the same picture either way.
        {1024, 768, true, true, 1024, 1024, 768, 1.0f},
        {1024, 768, false, true, 1024, 1024, 768, 1.0f},
        // A widened stage takes the window's exact size, not the rounded stage's.
        {1920, 1080, false, true, 1365, 1920, 1080, 1.40625f},
        {3840, 2160, false, true, 1365, 3840, 2160, 2.8125f},
        {565, 317, false, true, 1369, 565, 317, 565.0f / 1369.0f},
        // Letterboxed: the 1024 x 768 stage scaled whole into the window.
        {1920, 1080, true, true, 1024, 1440, 1080, 1.40625f},
        {1280, 1024, true, true, 1024, 1280, 960, 1.25f},
        // A small preview window draws fewer pixels than the stage.
        {320, 240, true, true, 1024, 320, 240, 0.3125f},
        // At the stage's resolution the back buffer is the stage.
        {1920, 1080, false, false, 1365, 1365, 768, 1.0f},
        {1920, 1080, true, false, 1024, 1024, 768, 1.0f},
        // No size yet: the stage.
        {0, 0, false, true, 1024, 1024, 768, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << (c.letterbox ? " letterbox" : "")
                                          << (c.native ? " native" : " stage"));
        const ShowHost::StageView v = ShowHost::StageViewFor(c.w, c.h, c.letterbox, c.native);
        EXPECT_EQ(v.stageWidth, c.stageWidth);
        EXPECT_EQ(v.backBufferWidth, c.backWidth);
        EXPECT_EQ(v.backBufferHeight, c.backHeight);
        EXPECT_FLOAT_EQ(v.scale, c.scale);
    }
}

TEST(ShowHostResolution, SoftwareRasterisersAreKnownByName) {
    struct Case {
        const char* renderer;
        bool software;
    };
    const Case cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"softpipe", true},
        {"Mesa DRI Swrast", true},
        {"Software Rasterizer", true},
        {"Google SwiftShader", true},
        {"", true}, // nothing says there is a graphics card
        {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", false},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
        {"NVIDIA GeForce GTX 1060 6GB/PCIe/SSE2", false},
        {"virgl", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ShowHost::IsSoftwareRenderer(c.renderer), c.software) << c.renderer;
}

// A host's window: the show may not resize it.
struct HostWindow : testing::FakeWindow {
    void SetClientSize(int, int) override {}
};

TEST(ShowHostResolution, TheRendererPicksTheDefaultAndTheOptionDecides) {
    struct Case {
        const char* renderer;
        Resolution resolution;
        bool native;
    };
    const Case cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", Resolution::Auto, false},
        {"AMD Radeon RX 6600", Resolution::Auto, true},
        {"llvmpipe (LLVM 15.0.6, 256 bits)", Resolution::Native, true},
        {"AMD Radeon RX 6600", Resolution::Stage, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.renderer << " " << int(c.resolution));
        RecordingGraphics graphics;
        graphics.rendererName = c.renderer;
        testing::RecordingAudio audio;
        testing::FakeTime time;
        HostWindow window;
        window.width = 1920;
        window.height = 1080;
        FrontendOptions options = Options(true);
        options.ownWindow = false;
        options.letterbox = false;
        options.inputEndsShow = false;
        options.resolution = c.resolution;
        ShowHost host(window, time, graphics, audio, options);
        ASSERT_TRUE(host.Start());
        EXPECT_EQ(host.NativeResolution(), c.native);
        EXPECT_EQ(graphics.lastParams.backBufferWidth, c.native ? 1920 : 1365);
        EXPECT_EQ(graphics.lastParams.backBufferHeight, c.native ? 1080 : 768);
        EXPECT_FLOAT_EQ(host.Components().MyCanvas.StageScale(), c.native ? 1.40625f : 1.0f);
        // The director works in stage units either way.
        EXPECT_FLOAT_EQ(host.Form().StageWidth, 1365.0f);
        if (c.native) {
            window.width = 1280;
            window.height = 720;
            host.HandleEvent({platform::WindowEvent::Kind::Resized, 1280, 720, 0});
            EXPECT_EQ(graphics.lastParams.backBufferWidth, 1280);
            EXPECT_EQ(graphics.lastParams.backBufferHeight, 720);
            EXPECT_FLOAT_EQ(host.Components().MyCanvas.StageScale(), 0.9375f);
        }
        host.Stop();
    }
}

// The processor's time goes with the pixels it draws: by default it draws at the
// window's resolution where that has no more pixels than the stage (a preview pane)
// and scales the stage up on a larger screen; asked for either, it does as asked.
TEST(ShowHostResolution, TheProcessorDrawsNoMorePixelsThanTheStageByDefault) {
    struct Case {
        int w, h;
        Resolution resolution;
        bool native;
        int backWidth, backHeight;
    };
    const Case cases[] = {
        {1920, 1080, Resolution::Auto, false, 1365, 768},
        {565, 317, Resolution::Auto, true, 565, 317},
        {1024, 768, Resolution::Auto, false, 1024, 768},
        {1920, 1080, Resolution::Native, true, 1920, 1080},
        {565, 317, Resolution::Stage, false, 1369, 768},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " " << int(c.resolution));
        RecordingGraphics graphics;
        graphics.rendererName = std::string(kCpuRendererName) + " (AVX2 spans, 1 thread)";
        testing::RecordingAudio audio;
        testing::FakeTime time;
        HostWindow window;
        window.width = c.w;
        window.height = c.h;
        FrontendOptions options = Options(true);
        options.ownWindow = false;
        options.letterbox = false;
        options.inputEndsShow = false;
        options.resolution = c.resolution;
        ShowHost host(window, time, graphics, audio, options);
        ASSERT_TRUE(host.Start());
        EXPECT_EQ(host.NativeResolution(), c.native);
        EXPECT_EQ(graphics.lastParams.backBufferWidth, c.backWidth);
        EXPECT_EQ(graphics.lastParams.backBufferHeight, c.backHeight);
        // A resize follows the same rule: the preview pane grown to a full screen.
        if (c.w == 565 && c.resolution == Resolution::Auto) {
            window.width = 1920;
            window.height = 1080;
            host.HandleEvent({platform::WindowEvent::Kind::Resized, 1920, 1080, 0});
            EXPECT_FALSE(host.NativeResolution());
            EXPECT_EQ(graphics.lastParams.backBufferWidth, 1365);
            EXPECT_FLOAT_EQ(host.Components().MyCanvas.StageScale(), 1.0f);
        }
        host.Stop();
    }
}

// The own window's device is full screen: its back buffer is one of the display's
// modes. At the window's resolution it takes the window's size where that is a mode;
// elsewhere (a letterboxed 16:9 screen) it keeps the stage instead of a size the device
// refuses, which would leave it lost and the window black.
TEST(ShowHostResolution, TheOwnWindowDrawsAtItsResolutionOnlyInADisplayMode) {
    struct Case {
        int w, h;
        int backWidth, backHeight;
        float scale;
    };
    const Case cases[] = {
        {1920, 1080, 1024, 768, 1.0f},  // 1440 x 1080 is no mode
        {2048, 1536, 2048, 1536, 2.0f}, // the whole 4:3 screen, a mode
        {1024, 768, 1024, 768, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h);
        Seams s;
        s.graphics.rendererName = "AMD Radeon RX 6600";
        s.graphics.modes.push_back({1920, 1080, 60, Format::X8R8G8B8});
        s.graphics.modes.push_back({2048, 1536, 60, Format::X8R8G8B8});
        ShowHost host(s.window, s.time, s.graphics, s.audio, Options(true));
        ASSERT_TRUE(host.Start());
        // The form sizes its window to the stage; going full screen makes it the screen's.
        s.window.width = c.w;
        s.window.height = c.h;
        host.HandleEvent({platform::WindowEvent::Kind::Resized, c.w, c.h, 0});
        EXPECT_FALSE(s.graphics.lastParams.windowed);
        EXPECT_EQ(s.graphics.lastParams.backBufferWidth, c.backWidth);
        EXPECT_EQ(s.graphics.lastParams.backBufferHeight, c.backHeight);
        EXPECT_NE(s.graphics.lastParams.backBufferFormat, Format::Unknown);
        EXPECT_FALSE(host.Components().Device.Lost());
        EXPECT_FLOAT_EQ(host.Components().MyCanvas.StageScale(), c.scale);
        host.Stop();
    }
}

// Width and height of what the last draw of a frame covered (the overlay's dots, drawn
// over everything else), after two seconds of a show in a host's window of w x h.
std::pair<float, float> OverlayExtent(int w, int h, Resolution resolution) {
    RecordingGraphics graphics;
    testing::RecordingAudio audio;
    testing::FakeTime time;
    HostWindow window;
    window.width = w;
    window.height = h;
    FrontendOptions options = Options(false);
    options.ownWindow = false;
    options.letterbox = false;
    options.overlay = true;
    options.resolution = resolution;
    ShowHost host(window, time, graphics, audio, options);
    EXPECT_TRUE(host.Start());
    for (int i = 0; i < 100; ++i) {
        graphics.draws.clear();
        time.AdvanceMs(20);
        host.IdleStep();
    }
    host.Stop();
    if (graphics.draws.empty()) return {0.0f, 0.0f};
    float left = 1e9f, top = 1e9f, right = -1e9f, bottom = -1e9f;
    for (const ScreenVertex& v : graphics.draws.back().vertices) {
        left = std::min(left, v.x);
        right = std::max(right, v.x);
        top = std::min(top, v.y);
        bottom = std::max(bottom, v.y);
    }
    return {right - left, bottom - top};
}

TEST(ShowHostResolution, TheOverlayGrowsWithTheScreenButNeverShrinks) {
    const auto stage = OverlayExtent(1024, 768, Resolution::Stage);
    ASSERT_GT(stage.first, 20.0f);
    const auto small = OverlayExtent(320, 240, Resolution::Native);
    EXPECT_FLOAT_EQ(small.first, stage.first);
    EXPECT_FLOAT_EQ(small.second, stage.second);
    const auto large = OverlayExtent(3840, 2160, Resolution::Native);
    EXPECT_NEAR(large.first, stage.first * 2.8125f, 0.01f);
    EXPECT_NEAR(large.second, stage.second * 2.8125f, 0.01f);
}

// The launch points of every volley of a seeded run of `ticks` ticks.
std::vector<Point2> Volleys(const FrontendOptions& options, int ticks,
                            testing::RecordingAudio& audio) {
    RecordingGraphics graphics;
    graphics.rendererName = "AMD Radeon RX 6600";
    testing::FakeTime time;
    HostWindow window;
    window.width = 1920;
    window.height = 1080;
    ShowHost host(window, time, graphics, audio, options);
    EXPECT_TRUE(host.Start());
    std::vector<Point2> points;
    auto inner = host.Form().OnVolley;
    host.Form().OnVolley = [&](std::span<const Point2> launches) {
        points.insert(points.end(), launches.begin(), launches.end());
        if (inner) inner(launches);
    };
    for (int i = 0; i < ticks; ++i) {
        time.AdvanceMs(20);
        host.IdleStep();
    }
    host.Stop();
    return points;
}

TEST(ShowHostResolution, OneSeedGivesTheSameVolleysWhateverTheResolutionAndSounds) {
    FrontendOptions base = Options(true);
    base.ownWindow = false;
    base.letterbox = false;
    base.inputEndsShow = false;
    base.resolution = Resolution::Stage;
    base.burstSounds = false;
    testing::RecordingAudio quiet;
    const std::vector<Point2> reference = Volleys(base, 300, quiet);
    ASSERT_GE(reference.size(), 10u);

    FrontendOptions native = base;
    native.resolution = Resolution::Native;
    FrontendOptions sounding = native;
    sounding.burstSounds = true;
    for (const FrontendOptions* options : {&native, &sounding}) {
        testing::RecordingAudio audio;
        const std::vector<Point2> points = Volleys(*options, 300, audio);
        ASSERT_EQ(points.size(), reference.size());
        for (std::size_t i = 0; i < points.size(); ++i) {
            EXPECT_EQ(points[i].x, reference[i].x);
            EXPECT_EQ(points[i].y, reference[i].y);
        }
        // Burst sounds play only when asked for: a playback with a volume of its own.
        EXPECT_EQ(!audio.ChannelVolumes().empty(), options->burstSounds);
    }
}

// ---------------------------------------------------------------------------
// A stopped hack
// ---------------------------------------------------------------------------

// The engine's state after each tick of a show, and the ticks counted.
struct TickWatch {
    int ticks = 0;
    int mostEffects = 0;
    int mostParticles = 0; // in one effect
    int liveParticles = 0; // in all effects, after the last tick

    void Attach(ShowHost& host) {
        FrameClock& clock = host.Components().Timer;
        clock.OnProcess = [this, &host, tick = clock.OnProcess] {
            tick();
            ++ticks;
            const ParticleManager& manager = *host.Components().Particles();
            mostEffects = std::max(mostEffects, manager.Count());
            liveParticles = 0;
            for (int i = 0; i < manager.Count(); ++i) {
                const int n = manager.EffectAt(i)->Count();
                mostParticles = std::max(mostParticles, n);
                liveParticles += n;
            }
        };
    }
};

// MATE's screensaver pauses its hack with SIGSTOP and lets it go on with SIGCONT; the
// counter the clock reads went on running, so the first frame after finds the whole
// pause gone at once. The show runs at most the clock's limit of ticks in that frame
// (it slows down instead of jumping), the engine stays within its limits on every one
// of them, the sound is not started again (only the bursts of at most one volley
// sound), and the show goes on at its own pace from where it was.
TEST(ShowHostPause, AStoppedHackGoesOnWhereItWasWithoutABurst) {
    ShowCommandLine line;
    std::string error;
    ASSERT_TRUE(
        ParseShowCommandLine({"--root", "--burst-sounds", "--seed", "11"}, nullptr, line, error))
        << error;
    FrontendOptions options = FrontendOptionsFor(line, DefaultArchive());
    const int tickLimit = FrameClock::kMaxDelta / FrameClock::kOne;
    for (const double pauseMs : {3000.0, 5 * 60000.0, 60 * 60000.0}) {
        SCOPED_TRACE(::testing::Message() << "paused " << pauseMs / 1000 << " s");
        SetRandomFloatSeed(0);
        RecordingGraphics graphics;
        testing::RecordingAudio audio;
        testing::FakeTime time;
        HostWindow window;
        window.width = 1920;
        window.height = 1080;
        ShowHost host(window, time, graphics, audio, options);
        ASSERT_TRUE(host.Start());
        ASSERT_GT(host.Components().Particles()->TemplateCount(), 0);
        TickWatch watch;
        watch.Attach(host);
        std::size_t volleys = 0;
        host.Form().OnVolley = [&volleys,
                                inner = host.Form().OnVolley](std::span<const Point2> launches) {
            ++volleys;
            inner(launches);
        };
        auto runSeconds = [&](int seconds) {
            for (int i = 0; i < seconds * 50; ++i) {
                time.AdvanceMs(20);
                host.IdleStep();
            }
        };

        runSeconds(5);
        ASSERT_GT(watch.liveParticles, 0) << "no fireworks before the pause";
        const std::size_t soundCallsBefore = audio.log.size();
        const std::uint64_t presentedBefore = host.FramesPresented();
        const std::size_t volleysBefore = volleys;
        watch.ticks = 0;

        time.AdvanceMs(pauseMs);
        host.IdleStep();
        EXPECT_GE(watch.ticks, 1) << "the show did not go on after the pause";
        EXPECT_LE(watch.ticks, tickLimit);
        EXPECT_EQ(host.FramesPresented(), presentedBefore + 1);
        // The fireworks from before are still in the air: a show started afresh would
        // have none until its first volley, 36 ticks in.
        EXPECT_GT(watch.liveParticles, 0);
        EXPECT_LE(volleys - volleysBefore, 1u);
        // The only sound calls are the bursts of that volley, on their own playback
        // channels (numbered from 1000): the looping sound is neither stopped nor
        // played again.
        int burstPlays = 0;
        for (std::size_t i = soundCallsBefore; i < audio.log.size(); ++i) {
            const std::string& call = audio.log[i];
            unsigned long handle = 0;
            unsigned long channel = 0;
            int volume = 0;
            if (std::sscanf(call.c_str(), "Play %lu", &channel) == 1 && channel >= 1000) {
                ++burstPlays;
            } else if (std::sscanf(call.c_str(), "SampleGetChannel %lu -> %lu", &handle,
                                   &channel) != 2 &&
                       !(std::sscanf(call.c_str(), "SetVolume %lu %d", &channel, &volume) == 2 &&
                         channel >= 1000)) {
                ADD_FAILURE() << "sound call after the pause: " << call;
            }
        }
        EXPECT_LE(burstPlays, BurstSounds::kMaxPerVolley);

        // Then one tick per 20 ms again, new pictures and new volleys.
        watch.ticks = 0;
        const std::uint64_t presentedAfter = host.FramesPresented();
        const std::size_t volleysAfter = volleys;
        runSeconds(5);
        EXPECT_NEAR(watch.ticks, 250, 1);
        EXPECT_GE(host.FramesPresented(), presentedAfter + 240);
        EXPECT_GE(volleys - volleysAfter, 3u);

        EXPECT_LE(watch.mostEffects, ParticleManager::MaxEffects);
        EXPECT_LE(watch.mostParticles, ParticleManager::EffectCapacity);
        host.Stop();
    }
}

} // namespace
} // namespace pyrelume
