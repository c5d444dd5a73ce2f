// The render device over the recording graphics layer: the full-screen format choice,
// initialising and finalising once, the order of a frame, subscriber notices with the
// stop-at-first-false rule, and a lost device's notices.
#include "render/RecordingGraphics.h"
#include "render/RenderDevice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pyrelume {
namespace {

const char* NoticeName(DeviceNotice notice) {
    switch (notice) {
    case NoticeInitialize:
        return "Initialize";
    case NoticeFinalize:
        return "Finalize";
    case NoticeLost:
        return "Lost";
    case NoticeReset:
        return "Reset";
    case NoticeBeginScene:
        return "BeginScene";
    case NoticeEndScene:
        return "EndScene";
    }
    // Reached only by a value outside the cases above.
    return "?";
}

// Writes "<name>:<notice>" into a shared log and answers as told.
class LoggingSubscriber : public DeviceSubscriber {
public:
    // The log is held by reference, so it has to outlive the subscriber. Several subscribers
    // writing to one log is what makes their order visible.
    LoggingSubscriber(std::string name, std::vector<std::string>& log)
        : name_(std::move(name)), log_(log) {}
    // Logs before answering, so a refused notice still shows up as delivered.
    bool HandleNotice(DeviceNotice notice) override {
        log_.push_back(name_ + ":" + NoticeName(notice));
        return notice != refuse;
    }
    // The default 0 must equal none of the notices: tests that leave it alone expect every
    // subscriber to be reached.
    int refuse = 0; // the notice answered with false

private:
    std::string name_;
    std::vector<std::string>& log_;
};

// The refresh rate comes last here so that it can be left out; DisplayMode itself takes it before
// the format.
DisplayMode Mode(int w, int h, Format f, int hz = 60) {
    return DisplayMode{w, h, hz, f};
}

TEST(RenderDeviceFormat, CandidatesInTheOrderOfTheBitDepth) {
    struct Case {
        const char* name;
        std::vector<DisplayMode> modes;
        BitDepth depth;
        // 0 accepts a mode at any rate, another value only a mode with exactly that rate.
        int refresh;
        // Format::Unknown when no offered mode fits.
        Format chosen;
    };
    // The order of the mode list does not decide. A8R8G8B8 wins although X8R8G8B8 is listed before
    // it, and R5G6B5 wins from the last place. The depth only changes which candidates are tried
    // first, so low depth still ends at 32 bits when nothing else is offered.
    const Case cases[] = {
        {"32 bits when offered",
         {Mode(1024, 768, Format::R5G6B5), Mode(1024, 768, Format::X8R8G8B8)},
         bdHigh,
         0,
         Format::X8R8G8B8},
        {"alpha format first",
         {Mode(1024, 768, Format::X8R8G8B8), Mode(1024, 768, Format::A8R8G8B8)},
         bdHigh,
         0,
         Format::A8R8G8B8},
        {"16-bit only: R5G6B5 before the 5-5-5 formats",
         {Mode(1024, 768, Format::X1R5G5B5), Mode(1024, 768, Format::A1R5G5B5),
          Mode(1024, 768, Format::R5G6B5)},
         bdHigh,
         0,
         Format::R5G6B5},
        {"low depth tries 16 bits first",
         {Mode(1024, 768, Format::X8R8G8B8), Mode(1024, 768, Format::R5G6B5)},
         bdLow,
         0,
         Format::R5G6B5},
        {"low depth falls back to 32 bits",
         {Mode(1024, 768, Format::X8R8G8B8)},
         bdLow,
         0,
         Format::X8R8G8B8},
        {"no mode of that size",
         {Mode(800, 600, Format::X8R8G8B8), Mode(1280, 1024, Format::X8R8G8B8)},
         bdHigh,
         0,
         Format::Unknown},
        {"a format outside the candidates",
         {Mode(1024, 768, Format::R3G3B2)},
         bdHigh,
         0,
         Format::Unknown},
        {"refresh rate must match when asked",
         {Mode(1024, 768, Format::X8R8G8B8, 60)},
         bdHigh,
         75,
         Format::Unknown},
        {"refresh rate that matches",
         {Mode(1024, 768, Format::X8R8G8B8, 75)},
         bdHigh,
         75,
         Format::X8R8G8B8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingGraphics graphics;
        graphics.modes = c.modes;
        ASSERT_TRUE(graphics.OpenAdapter()); // the mode list is the adapter's
        RenderDevice device(graphics);
        device.SetBitDepth(c.depth);
        // The choice needs the opened adapter but no initialised device.
        EXPECT_EQ(device.ChooseBackBufferFormat(1024, 768, c.refresh), c.chosen);
    }
}

TEST(RenderDeviceFormat, FullScreenWithoutTheModeFailsToInitialise) {
    RecordingGraphics graphics;
    graphics.modes = {Mode(800, 600, Format::X8R8G8B8)};
    RenderDevice device(graphics);
    device.SetWidth(1024);
    device.SetHeight(768);
    device.SetWindowed(false);
    // The only mode offered is 800 x 600, so no format can be chosen for 1024 x 768.
    EXPECT_FALSE(device.Initialize());
    EXPECT_FALSE(device.Initialized());

    // A failed attempt leaves the device usable: the same object initialises once a fitting mode
    // exists. Being the only mode, R5G6B5 is reached from either bit depth.
    graphics.modes = {Mode(1024, 768, Format::R5G6B5)};
    EXPECT_TRUE(device.Initialize());
    EXPECT_EQ(device.PresentParameters().backBufferFormat, Format::R5G6B5);
    EXPECT_FALSE(device.PresentParameters().windowed);
}

class RenderDeviceTest : public ::testing::Test {
protected:
    RenderDeviceTest() : device(graphics), a("a", log), b("b", log), c("c", log) {
        device.SetWidth(1024);
        device.SetHeight(768);
        device.SetWindowed(false);
        // Notices are delivered in the order of these calls; the expected logs depend on a, b, c.
        a.SetPublisher(&device);
        b.SetPublisher(&device);
        c.SetPublisher(&device);
    }

    // The order of these members matters. The device is built on graphics and the subscribers on
    // the log, and on destruction the subscribers go first, while the device and log they refer to
    // still exist.
    RecordingGraphics graphics;
    RenderDevice device;
    std::vector<std::string> log;
    LoggingSubscriber a, b, c;
};

TEST_F(RenderDeviceTest, InitialisesAndFinalisesOnce) {
    ASSERT_TRUE(device.Initialize());
    EXPECT_EQ(log, (std::vector<std::string>{"a:Initialize", "b:Initialize", "c:Initialize"}));
    // False here means that nothing was done, not that the device failed: no second device is
    // created and the first one stays initialised.
    EXPECT_FALSE(device.Initialize());
    EXPECT_EQ(graphics.deviceCreations, 1);
    EXPECT_TRUE(device.Initialized());

    log.clear();
    EXPECT_TRUE(device.Finalize());
    EXPECT_EQ(log, (std::vector<std::string>{"a:Finalize", "b:Finalize", "c:Finalize"}));
    EXPECT_FALSE(device.Finalize());
    EXPECT_EQ(graphics.deviceReleases, 1);

    // With a handler in place, the refusals below can only come from the device being finalised,
    // not from a missing event.
    device.OnRender = [](RenderDevice&) {};
    EXPECT_FALSE(device.Render(0, true));
    EXPECT_FALSE(device.Flip());
    EXPECT_EQ(graphics.clears, 0);
    EXPECT_EQ(graphics.presents, 0);
}

TEST_F(RenderDeviceTest, ASubscriberAnsweringFalseStopsDeliveryAndFinalisesAgain) {
    b.refuse = NoticeInitialize;
    EXPECT_FALSE(device.Initialize());
    EXPECT_FALSE(device.Initialized());
    // c never hears of the device; the finalising that follows goes to everyone.
    EXPECT_EQ(log, (std::vector<std::string>{"a:Initialize", "b:Initialize", "a:Finalize",
                                             "b:Finalize", "c:Finalize"}));
    // The graphics device already exists when the notices go out, so a refusal has to release it
    // again.
    EXPECT_EQ(graphics.deviceReleases, 1);
}

TEST_F(RenderDeviceTest, TheInitialiseEventMayRefuseTheDevice) {
    bool seen = false;
    // The flag arrives as true because no subscriber refused, and what the handler leaves in it
    // decides the result. Keeping the incoming value in seen also proves that the handler ran.
    device.OnInitialize = [&](RenderDevice&, bool& success) {
        seen = success;
        success = false;
    };
    EXPECT_FALSE(device.Initialize());
    EXPECT_TRUE(seen);
    EXPECT_FALSE(device.Initialized());
    EXPECT_EQ(graphics.deviceReleases, 1);
}

TEST_F(RenderDeviceTest, RenderWithoutItsEventDoesNotEvenClear) {
    ASSERT_TRUE(device.Initialize());
    EXPECT_FALSE(device.Render(0, true));
    EXPECT_EQ(graphics.clears, 0);
    EXPECT_EQ(graphics.beginScenes, 0);
}

TEST_F(RenderDeviceTest, AFrameClearsBeginsDrawsEndsAndPresents) {
    ASSERT_TRUE(device.Initialize());
    log.clear();
    // Writes into the subscribers' log, so one sequence holds the whole frame. The counters are
    // read while drawing: one clear already made and the scene open.
    device.OnRender = [&](RenderDevice&) {
        log.push_back("OnRender clears=" + std::to_string(graphics.clears) +
                      " inScene=" + std::to_string(graphics.InScene()));
    };
    EXPECT_TRUE(device.Render(0xFF112233u, true));
    EXPECT_EQ(log, (std::vector<std::string>{"a:BeginScene", "b:BeginScene", "c:BeginScene",
                                             "OnRender clears=1 inScene=1", "a:EndScene",
                                             "b:EndScene", "c:EndScene"}));
    EXPECT_EQ(graphics.endScenes, 1);
    EXPECT_FALSE(graphics.InScene());
    EXPECT_TRUE(device.Flip());
    EXPECT_EQ(graphics.presents, 1);

    // Without clearing, the frame starts at the scene.
    EXPECT_TRUE(device.Render(0, false));
    // Still the one clear of the first frame.
    EXPECT_EQ(graphics.clears, 1);
}

TEST_F(RenderDeviceTest, ALostDeviceIsReportedOnceAndItsResetOnce) {
    ASSERT_TRUE(device.Initialize());
    device.OnRender = [](RenderDevice&) {};
    log.clear();
    graphics.LoseDevice();
    // Several frames pass while the device stays lost, so a notice repeated per frame would raise
    // the count above 1.
    for (int frame = 0; frame < 5; ++frame) {
        device.Render(0, true);
        EXPECT_FALSE(device.Flip());
    }
    EXPECT_TRUE(device.Lost());
    int lost = 0;
    // Each match adds 1. Only a's lines are counted, as b and c are told of the same loss.
    for (const std::string& line : log)
        lost += line == "a:Lost";
    EXPECT_EQ(lost, 1);

    log.clear();
    // From here a reset can succeed. The next Flip performs it and returns true, and the log then
    // holds Reset alone: the device was never finalised or initialised anew.
    graphics.AllowReset();
    EXPECT_TRUE(device.Flip());
    EXPECT_FALSE(device.Lost());
    EXPECT_TRUE(device.Initialized());
    EXPECT_EQ(log, (std::vector<std::string>{"a:Reset", "b:Reset", "c:Reset"}));
    log.clear();
    // Once recovered, a further Flip sends no notices.
    EXPECT_TRUE(device.Flip());
    EXPECT_TRUE(log.empty());
}

TEST_F(RenderDeviceTest, ADriverErrorResetsAndAFailedResetFinalises) {
    ASSERT_TRUE(device.Initialize());
    // The Flip that meets the error also resets the device, so it returns true and the caller need
    // not do anything.
    graphics.InternalErrorOnNextPresent();
    EXPECT_TRUE(device.Flip());
    EXPECT_TRUE(device.Initialized());
    EXPECT_EQ(graphics.resets, 1);

    // Now the reset fails as well. The device is finalised instead of staying lost, so later flips
    // would not bring it back.
    graphics.faults.reset = true;
    graphics.InternalErrorOnNextPresent();
    EXPECT_FALSE(device.Flip());
    EXPECT_FALSE(device.Initialized());
}

} // namespace
} // namespace pyrelume
