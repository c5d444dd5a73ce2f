// The show drawn through real OpenGL with no display (SDL's offscreen driver) in a
// 1920 x 1080 window: at the window's own resolution the palace and the logo land where
// the stage puts them, scaled by 1080 / 768, and keep their scaled size; at the stage's
// resolution the picture is the stage's own, as it always was.
#include "archive/ArchiveWriter.h"
#include "platform/Environment.h"
#include "archive/ImageRecordWriter.h"
#include "platform/Audio.h"
#include "render/GlGraphics.h"
#include "show/ShowHost.h"

#include "FakeTime.h"
#include "ScratchFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace pyrelume {
namespace {

// Writes an archive of two solid-colour pictures, runs a ShowHost on it for three 20 ms steps,
// then reads the back buffer and finds each picture by its colour. The host draws through a window
// that ignores size changes, with silent audio and a clock moved by hand, so the window's size and
// the passing of time stay under the test's control. Each parameter row pairs a resolution and
// letterbox choice with the back buffer size and two rectangles expected. The picture sizes and
// colours, the colour tests and those rectangles depend on one another and must change together.
constexpr int kWindowWidth = 1920;
constexpr int kWindowHeight = 1080;

// A host's window: the show may not resize it (SDL's own window would obey).
class HostLikeWindow : public platform::Window {
public:
    explicit HostLikeWindow(std::unique_ptr<platform::Window> inner) : inner_(std::move(inner)) {}
    void SetCaption(const std::string& c) override { inner_->SetCaption(c); }
    // A request such as the director's 1024 x 768 at start-up stops here, so GetClientSize goes on
    // reporting the inner window's size, from which the expected rectangles are worked out.
    void SetClientSize(int, int) override {}
    void GetClientSize(int& w, int& h) const override { inner_->GetClientSize(w, h); }
    void SetFullscreen(bool) override {}
    // Dropped too, so a window created hidden stays hidden.
    void Show() override {}
    void SetPointerVisible(bool) override {}
    void Close() override { inner_->Close(); }
    bool IsOpen() const override { return inner_->IsOpen(); }
    bool PollEvent(platform::WindowEvent& e) override { return inner_->PollEvent(e); }
    // The inner window's own handle, so OpenGL draws into the real window while the show talks to
    // this wrapper.
    void* NativeHandle() const override { return inner_->NativeHandle(); }

private:
    std::unique_ptr<platform::Window> inner_;
};

// An opaque picture of one colour (A8R8G8B8), w x h.
std::vector<std::uint8_t> SolidPicture(int w, int h, std::uint8_t r, std::uint8_t g,
                                       std::uint8_t b) {
    ImageRecordHeader header;
    header.TextureWidth = w;
    header.TextureHeight = h;
    std::vector<std::uint8_t> rgba;
    // Four bytes a pixel in the order red, green, blue, alpha: 64 x 32 gives 2048 pixels and 8192
    // bytes.
    for (int i = 0; i < w * h; ++i)
        rgba.insert(rgba.end(), {r, g, b, 255});
    std::vector<std::uint8_t> data;
    std::string error;
    // EXPECT rather than ASSERT, because an ASSERT returns without a value and can't be used in a
    // function that returns one.
    EXPECT_TRUE(BuildImageRecord(header, rgba, data, error)) << error;
    return data;
}

// Palace 64 x 32 white, logo 32 x 16 red; no effects, so nothing else is drawn.
std::string WriteArchive(const testing::ScratchFolder& folder) {
    ArchiveWriter writer;
    RecordOptions asPicture;
    asPicture.RecordType = static_cast<std::uint16_t>(ImageRecordType);
    std::string error;
    // Stored under the director's own constant because it finds overlay pictures by name and skips
    // a missing one; under another name nothing would be drawn and the box would come out empty.
    EXPECT_TRUE(
        writer.Add(MainForm::kPalacePicture, SolidPicture(64, 32, 255, 255, 255), asPicture, error))
        << error;
    EXPECT_TRUE(
        writer.Add(MainForm::kLogoPicture, SolidPicture(32, 16, 255, 0, 0), asPicture, error))
        << error;
    const std::string path = folder / "pictures.bas";
    EXPECT_TRUE(writer.Write(path, error)) << error;
    return path;
}

// The smallest rectangle around the pixels a test accepts: [left, right) x [top, bottom).
struct Box {
    // Right and bottom are exclusive, so the width is right - left: 1830 to 1920 is 90 pixels.
    int left = 0, top = 0, right = 0, bottom = 0;
};

void PrintTo(const Box& b, std::ostream* out) {
    *out << "[" << b.left << ", " << b.right << ") x [" << b.top << ", " << b.bottom << ")";
}

template <typename Accept>
Box BoundingBox(const std::vector<std::uint32_t>& pixels, int width, int height, Accept accept) {
    // Starts inside out, so the first accepted pixel sets all four edges. If none is accepted the
    // box stays {width, height, 0, 0}, which is far from each expected box and fails the
    // comparison.
    Box box{width, height, 0, 0};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (accept(pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)])) {
                box.left = std::min(box.left, x);
                box.top = std::min(box.top, y);
                // One past the pixel, to keep the edge exclusive: a last column of 1919 gives
                // 1920.
                box.right = std::max(box.right, x + 1);
                box.bottom = std::max(box.bottom, y + 1);
            }
    return box;
}

// Edges within a pixel: a scaled edge may fall on a pixel's middle.
::testing::AssertionResult Near(const Box& actual, const Box& expected) {
    // The logo's scaled bottom is 1035 + 22.5 = 1057.5; the case expects 1058, and a driver that
    // rounds to 1057 passes as well.
    const bool near = std::abs(actual.left - expected.left) <= 1 &&
                      std::abs(actual.top - expected.top) <= 1 &&
                      std::abs(actual.right - expected.right) <= 1 &&
                      std::abs(actual.bottom - expected.bottom) <= 1;
    if (near) return ::testing::AssertionSuccess();
    ::testing::AssertionResult failure = ::testing::AssertionFailure();
    failure << "got ";
    std::ostringstream text;
    PrintTo(actual, &text);
    text << ", expected ";
    PrintTo(expected, &text);
    return failure << text.str();
}

// The boxes are in back buffer pixels, not stage units or window pixels. In StageFitted the back
// buffer is 1365 wide, so the palace starts at 1365 - 64 = 1301.
struct ResolutionCase {
    const char* name;
    Resolution resolution;
    bool letterbox;
    int backWidth, backHeight;
    Box palace, logo;
};

// GoogleTest finds this by its argument's type and prints the case's name instead of the struct's
// raw bytes.
void PrintTo(const ResolutionCase& c, std::ostream* out) {
    *out << c.name;
}

class NativeResolutionGl : public ::testing::TestWithParam<ResolutionCase> {};

TEST_P(NativeResolutionGl, PicturesLandAtTheScaledPlaceWithTheScaledSize) {
    const ResolutionCase& c = GetParam();
    // Must come before the window is created, since SDL picks its video driver when video starts.
    platform::SetEnvironment("SDL_VIDEODRIVER", "offscreen");
    // Declared before the host, so the folder is destroyed after it.
    testing::ScratchFolder folder;
    const std::string archive = WriteArchive(folder);

    platform::WindowOptions windowOptions;
    windowOptions.caption = "native resolution test";
    windowOptions.width = kWindowWidth;
    windowOptions.height = kWindowHeight;
    windowOptions.hidden = true;
    std::string error;
    std::unique_ptr<platform::Window> sdlWindow = platform::CreateSdlWindow(windowOptions, error);
    ASSERT_TRUE(sdlWindow) << error;
    // From here on sdlWindow is empty; the wrapper owns the window. It is declared before the
    // graphics layer and so outlives it.
    HostLikeWindow window(std::move(sdlWindow));
    GlOptions glOptions;
    glOptions.window = window.NativeHandle();
    std::unique_ptr<GraphicsLayer> gl = CreateGlGraphics(glOptions);
    std::unique_ptr<platform::Audio> audio = platform::CreateSilentAudio();
    testing::FakeTime time;

    FrontendOptions options;
    options.archive = archive;
    options.archiveReadOnly = true;
    options.seed = 5;
    options.ownWindow = false;
    options.inputEndsShow = false;
    options.letterbox = c.letterbox;
    options.resolution = c.resolution;
    // Draws in every frame, even one that follows a frame without a tick, so the pixels read don't
    // depend on where the ticks fall.
    options.skipRepeatedFrames = false;
    // A start-up failure reported by message box, such as a device that doesn't initialise, fails
    // the test with its text.
    options.messageBox = [](const std::string&, const std::string& text) { ADD_FAILURE() << text; };
    // Declared last and so destroyed first, while the window, clock, graphics and audio it was
    // given still exist.
    ShowHost host(window, time, *gl, *audio, options);
    ASSERT_TRUE(host.Start());
    for (int i = 0; i < 3; ++i) {
        // 20 ms equals the director's tick time of 0.02 s, and the clock moves before the step so
        // that each step sees new time.
        time.AdvanceMs(20);
        host.IdleStep();
    }

    // Sized from the case, one value per pixel, in the row by row order BoundingBox indexes.
    std::vector<std::uint32_t> pixels(std::size_t(c.backWidth) * std::size_t(c.backHeight));
    ASSERT_TRUE(gl->ReadBackBuffer(pixels.data(), c.backWidth, c.backHeight))
        << "the back buffer is not " << c.backWidth << " x " << c.backHeight;
    // Red sits at shift 16 and green at shift 8: 0xFFFF0000 gives red 255 and green 0.
    const auto channel = [](std::uint32_t argb, int shift) { return int((argb >> shift) & 255u); };
    // White passes on both channels; the red logo fails on green and a black background on both.
    const Box palace = BoundingBox(pixels, c.backWidth, c.backHeight, [&](std::uint32_t p) {
        return channel(p, 16) > 128 && channel(p, 8) > 128;
    });
    // A palace edge blended with black keeps red and green equal, so it can't be above 128 in one
    // and below 64 in the other and is never taken for the logo.
    const Box logo = BoundingBox(pixels, c.backWidth, c.backHeight, [&](std::uint32_t p) {
        return channel(p, 16) > 128 && channel(p, 8) < 64;
    });
    // Both boxes are checked with EXPECT, so a misplaced palace still lets the logo be reported
    // and the host be stopped.
    EXPECT_TRUE(Near(palace, c.palace)) << "palace";
    EXPECT_TRUE(Near(logo, c.logo)) << "logo";
    host.Stop();
}

// 1080 / 768 = 1.40625: the palace (64 x 32 at the stage's right edge) becomes 90 x 45,
// the logo (32 x 16 at y 736) 45 x 22.5 at y 1035. A stage widened to 1920 x 1080 is
// 1365 wide; a letterboxed one stays 1024 (1440 pixels at the window's resolution).
INSTANTIATE_TEST_SUITE_P(At1920x1080, NativeResolutionGl,
                         ::testing::Values(ResolutionCase{"NativeFitted",
                                                          Resolution::Native,
                                                          false,
                                                          1920,
                                                          1080,
                                                          {1830, 0, 1920, 45},
                                                          {0, 1035, 45, 1058}},
                                           ResolutionCase{"StageFitted",
                                                          Resolution::Stage,
                                                          false,
                                                          1365,
                                                          768,
                                                          {1301, 0, 1365, 32},
                                                          {0, 736, 32, 752}},
                                           ResolutionCase{"NativeLetterboxed",
                                                          Resolution::Native,
                                                          true,
                                                          1440,
                                                          1080,
                                                          {1350, 0, 1440, 45},
                                                          {0, 1035, 45, 1058}},
                                           ResolutionCase{"StageLetterboxed",
                                                          Resolution::Stage,
                                                          true,
                                                          1024,
                                                          768,
                                                          {960, 0, 1024, 32},
                                                          {0, 736, 32, 752}}),
                         [](const ::testing::TestParamInfo<ResolutionCase>& info) {
                             // Becomes the last part of the test's name, so it must be unique and
                             // hold only letters, digits and underscores.
                             return info.param.name;
                         });

} // namespace
} // namespace pyrelume
