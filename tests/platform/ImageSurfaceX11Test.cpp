// The image surface on real windows of a private Xvfb: a host's window of depth 24 and
// 32 (through shared memory, through XPutImage where the server has no MIT-SHM, and where
// the server refuses our segments as it does for a client over the network), the
// program's own SDL window (also on a 16-bit screen, where the image is converted), what
// the window shows after a present and after a resize, what is left of the shared
// segments, the host destroying its window, and that no GL library is loaded on the way;
// and the processor layer presenting frame after frame through a surface, drawn straight
// into the window's images or scaled into them.
#include "platform/ImageSurface.h"
#include "platform/Window.h"
#include "render/CpuGraphics.h"
#include "render/GraphicsLayer.h"

#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace pyrelume::platform {
namespace {

using Clock = std::chrono::steady_clock;
// Generous: only a broken surface takes this long; a working one is done at once.
constexpr auto kPatience = std::chrono::seconds(10);

bool Waited(const std::function<bool()>& done) {
    const auto deadline = Clock::now() + kPatience;
    while (!done()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::string FindXvfb() {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path != nullptr ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        const std::string candidate = folder + "/Xvfb";
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "";
}

// An Xvfb of this test's own, on the first free display number (-displayfd), that ends
// with the process that started it even when that process is killed.
class PrivateXvfb {
public:
    PrivateXvfb(int depth, std::vector<std::string> extra) {
        const std::string program = FindXvfb();
        if (program.empty()) return;
        int ready[2];
        if (pipe(ready) != 0) return;
        std::vector<std::string> args = {
            program,   "-displayfd", std::to_string(ready[1]),
            "-screen", "0",          "640x480x" + std::to_string(depth),
            "-noreset"};
        for (std::string& e : extra)
            args.push_back(e);
        const pid_t parent = getpid();
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent) _exit(1);
            close(ready[0]);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            std::vector<char*> argv;
            for (std::string& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(ready[1]);
        std::string number;
        const auto deadline = Clock::now() + kPatience;
        while (Clock::now() < deadline) {
            pollfd p{ready[0], POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char c = 0;
            if (read(ready[0], &c, 1) != 1) break;
            if (c == '\n') {
                display_ = ":" + number;
                break;
            }
            number += c;
        }
        close(ready[0]);
    }
    ~PrivateXvfb() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    PrivateXvfb(const PrivateXvfb&) = delete;
    PrivateXvfb& operator=(const PrivateXvfb&) = delete;

    bool Running() const { return !display_.empty(); }
    const std::string& Name() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

// Starts an Xvfb and points SDL and Xlib at it; skips only where Xvfb is not installed.
#define START_XVFB(xvfb, depth, arguments)                                                         \
    if (FindXvfb().empty()) GTEST_SKIP() << "Xvfb is not installed";                               \
    PrivateXvfb xvfb(depth, arguments);                                                            \
    ASSERT_TRUE(xvfb.Running()) << "Xvfb did not start";                                           \
    setenv("DISPLAY", xvfb.Name().c_str(), 1);                                                     \
    setenv("SDL_VIDEODRIVER", "x11", 1)

struct XDisplayCloser {
    void operator()(Display* d) const { XCloseDisplay(d); }
};
using XConnection = std::unique_ptr<Display, XDisplayCloser>;

// A host's window as xscreensaver makes one: override-redirect, mapped, of a TrueColor
// visual of the given depth with its own colormap.
::Window MakeHostWindow(Display* display, int depth, int width, int height,
                        int visualClass = TrueColor) {
    const int screen = DefaultScreen(display);
    XVisualInfo info;
    if (!XMatchVisualInfo(display, screen, depth, visualClass, &info)) return 0;
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.colormap =
        XCreateColormap(display, RootWindow(display, screen), info.visual, AllocNone);
    attributes.border_pixel = 0;
    attributes.background_pixel = 0;
    const ::Window window =
        XCreateWindow(display, RootWindow(display, screen), 20, 10, static_cast<unsigned>(width),
                      static_cast<unsigned>(height), 0, depth, InputOutput, info.visual,
                      CWOverrideRedirect | CWColormap | CWBorderPixel | CWBackPixel, &attributes);
    XMapWindow(display, window);
    XSync(display, False);
    return window;
}

::Window XidOf(void* sdlWindow) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(static_cast<SDL_Window*>(sdlWindow), &info)) return 0;
    return info.info.x11.window;
}

// Four quadrants of different colours, opaque: a swapped channel, a flipped row order,
// a wrong pitch or a stale size all show.
struct Quadrants {
    std::uint32_t topLeft, topRight, bottomLeft, bottomRight;
    std::uint32_t At(int x, int y, int width, int height) const {
        if (y < height / 2) return x < width / 2 ? topLeft : topRight;
        return x < width / 2 ? bottomLeft : bottomRight;
    }
};
constexpr Quadrants kFirst{0xffff0000, 0xff00ff00, 0xff0000ff, 0xffffffff};
constexpr Quadrants kSecond{0xff00ffff, 0xffff00ff, 0xffffff00, 0xff000000};

void Fill(const ImageView& view, const Quadrants& q) {
    for (int y = 0; y < view.height; ++y)
        for (int x = 0; x < view.width; ++x)
            view.pixels[y * view.pitchWords + x] = q.At(x, y, view.width, view.height);
}

// An A8R8G8B8 word as a window of this depth stores it (16: R5G6B5).
std::uint32_t Stored(std::uint32_t argb, int depth) {
    if (depth == 32) return argb;
    if (depth == 24) return argb & 0xffffff;
    return ((argb >> 8) & 0xf800) | ((argb >> 5) & 0x07e0) | ((argb >> 3) & 0x001f);
}

// Where the window differs from the pattern, the first such pixel; empty when it shows
// the pattern exactly.
std::string Difference(Display* display, ::Window window, int width, int height, const Quadrants& q,
                       int depth) {
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (image == nullptr) return "XGetImage failed";
    std::string difference;
    for (int y = 0; y < height && difference.empty(); ++y)
        for (int x = 0; x < width && difference.empty(); ++x) {
            const unsigned long got = XGetPixel(image, x, y);
            const std::uint32_t want = Stored(q.At(x, y, width, height), depth);
            if (got != want) {
                std::ostringstream text;
                text << "pixel (" << x << ", " << y << ") of " << width << "x" << height << " is 0x"
                     << std::hex << got << ", not 0x" << want;
                difference = text.str();
            }
        }
    XDestroyImage(image);
    return difference;
}

// The server draws another client's requests in its own time: wait until the window
// shows the pattern (at once, for a surface that works).
void ExpectShows(Display* display, ::Window window, int width, int height, const Quadrants& q,
                 int depth) {
    std::string difference;
    Waited([&] {
        difference = Difference(display, window, width, height, q, depth);
        return difference.empty();
    });
    EXPECT_EQ(difference, "");
}

// alphaShown: whether the window shows the alpha byte (depth 32), -1: not checked.
void PresentFrame(ImageSurface& surface, const Quadrants& q, int width, int height,
                  int alphaShown = -1) {
    ImageView view;
    ASSERT_TRUE(surface.Lock(view));
    EXPECT_EQ(view.width, width);
    EXPECT_EQ(view.height, height);
    EXPECT_GE(view.pitchWords, view.width);
    if (alphaShown >= 0) {
        EXPECT_EQ(view.alphaShown, alphaShown == 1);
    }
    Fill(view, q);
    surface.Present();
}

// System V segments as the kernel lists them.
struct Segment {
    long id = 0;
    long creator = 0;
    unsigned long size = 0;
    unsigned mode = 0;
    int attached = 0;
};
std::vector<Segment> AllSegments() {
    std::ifstream file("/proc/sysvipc/shm");
    std::string line;
    std::getline(file, line); // the heading
    std::vector<Segment> all;
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        long key = 0, lastUser = 0;
        std::string mode;
        Segment s;
        fields >> key >> s.id >> mode >> s.size >> s.creator >> lastUser >> s.attached;
        s.mode = static_cast<unsigned>(std::stoul(mode, nullptr, 8));
        all.push_back(s);
    }
    return all;
}

// Segments live on after the process that made them (one killed before it marked them,
// or a GL driver's that was never freed), and process numbers are reused: a segment of
// an earlier process with this one's number is there before this process starts.
const std::vector<long> kSegmentsBeforeUs = [] {
    std::vector<long> ids;
    for (const Segment& s : AllSegments())
        ids.push_back(s.id);
    return ids;
}();

// The segments this process made.
std::vector<Segment> OurSegments() {
    std::vector<Segment> ours;
    for (const Segment& s : AllSegments())
        if (s.creator == getpid() &&
            std::ranges::find(kSegmentsBeforeUs, s.id) == kSegmentsBeforeUs.end())
            ours.push_back(s);
    return ours;
}
constexpr unsigned kMarkedForRemoval = 01000; // SHM_DEST

// Waits until SDL has heard of the host's window's new size.
void AwaitSize(Window& window, int width, int height) {
    int w = 0, h = 0;
    EXPECT_TRUE(Waited([&] {
        WindowEvent event;
        while (window.PollEvent(event)) {
        }
        window.GetClientSize(w, h);
        return w == width && h == height;
    })) << "the window reports "
        << w << "x" << h;
}

// A death test shows only what its child wrote on stderr (and gtest's listeners hear
// nothing there): the child's failures are copied there before it exits.
[[noreturn]] void ExitWithFailuresOnStderr() {
    const testing::TestResult* result =
        testing::UnitTest::GetInstance()->current_test_info()->result();
    for (int i = 0; i < result->total_part_count(); ++i) {
        const testing::TestPartResult& part = result->GetTestPartResult(i);
        if (part.failed())
            std::fprintf(stderr, "%s:%d: %s\n", part.file_name() ? part.file_name() : "?",
                         part.line_number(), part.message());
    }
    std::fflush(stderr);
    _exit(testing::Test::HasFailure() ? 1 : 0);
}

// Runs `body` in a fresh process of this program (so that what it leaves behind, a
// window gone for good or a library loaded, stays there) and expects it to pass.
#define EXPECT_PASSES_IN_OWN_PROCESS(body)                                                         \
    GTEST_FLAG_SET(death_test_style, "threadsafe");                                                \
    EXPECT_EXIT(                                                                                   \
        {                                                                                          \
            body;                                                                                  \
            ExitWithFailuresOnStderr();                                                            \
        },                                                                                         \
        testing::ExitedWithCode(0), "")

// ---------------------------------------------------------------------------------------
// A host's window
// ---------------------------------------------------------------------------------------

enum class Sharing { Shared, NoExtension, Refused };

std::vector<std::string> XvfbArguments(Sharing sharing) {
    switch (sharing) {
    case Sharing::NoExtension:
        return {"-extension", "MIT-SHM", "-nolisten", "tcp"};
    case Sharing::Refused:
        // A server reached over TCP cannot tell that we are local: it refuses to attach
        // our segments (BadAccess), as a remote display does.
        return {"-listen", "tcp", "-ac"};
    case Sharing::Shared:
        break;
    }
    return {"-nolisten", "tcp"};
}
const std::vector<std::string> kLocalOnly = {"-nolisten", "tcp"};

// The host's window as the show takes it, with an image surface on it: "" when both are
// made, else the reason.
std::string OpenOnHostWindow(::Window xid, std::unique_ptr<Window>& window,
                             std::unique_ptr<ImageSurface>& surface) {
    std::string error;
    window = CreateHostWindow(xid, error, false);
    if (!window) return error;
    ImageSurfaceOptions options;
    options.window = window->NativeHandle();
    surface = CreateImageSurface(options, error);
    return surface ? std::string() : error;
}

struct HostCase {
    const char* name;
    int depth;
    Sharing sharing;
};
void PrintTo(const HostCase& c, std::ostream* out) {
    *out << c.name;
}

class HostWindowCases : public testing::TestWithParam<HostCase> {};

TEST_P(HostWindowCases, ShowsEachFrameAtTheWindowsSize) {
    const HostCase& c = GetParam();
    START_XVFB(xvfb, 24, XvfbArguments(c.sharing));
    if (c.sharing == Sharing::Refused) setenv("DISPLAY", ("127.0.0.1" + xvfb.Name()).c_str(), 1);
    XConnection x(XOpenDisplay(nullptr));
    ASSERT_NE(x, nullptr);
    const ::Window xid = MakeHostWindow(x.get(), c.depth, 201, 123);
    ASSERT_NE(xid, 0u);

    std::unique_ptr<Window> window;
    std::unique_ptr<ImageSurface> surface;
    ASSERT_EQ(OpenOnHostWindow(xid, window, surface), "");
    EXPECT_EQ(surface->NativeWindow(), window->NativeHandle());

    // Twice: each of the two images once.
    PresentFrame(*surface, kFirst, 201, 123, c.depth == 32);
    PresentFrame(*surface, kFirst, 201, 123, c.depth == 32);
    ExpectShows(x.get(), xid, 201, 123, kFirst, c.depth);

    struct Size {
        int width, height;
    };
    for (const Size size : {Size{320, 250}, Size{97, 61}}) {
        XResizeWindow(x.get(), xid, static_cast<unsigned>(size.width),
                      static_cast<unsigned>(size.height));
        XSync(x.get(), False);
        AwaitSize(*window, size.width, size.height);
        int w = 0, h = 0;
        surface->GetDrawableSize(w, h);
        EXPECT_EQ(w, size.width);
        EXPECT_EQ(h, size.height);
        PresentFrame(*surface, kSecond, size.width, size.height);
        PresentFrame(*surface, kSecond, size.width, size.height);
        ExpectShows(x.get(), xid, size.width, size.height, kSecond, c.depth);

        const std::vector<Segment> segments = OurSegments();
        if (c.sharing == Sharing::Shared) {
            // Two frames' segments, none left from the size before, each already marked
            // for removal (nothing outlives a killed process) and held by the server too.
            ASSERT_EQ(segments.size(), 2u);
            for (const Segment& s : segments) {
                EXPECT_EQ(s.size, static_cast<unsigned long>(size.width * size.height * 4));
                EXPECT_NE(s.mode & kMarkedForRemoval, 0u);
                EXPECT_EQ(s.attached, 2);
            }
        } else {
            EXPECT_EQ(segments.size(), 0u) << "a refused segment was left behind";
        }
    }
    EXPECT_FALSE(HostWindowGone());
    surface.reset();
    EXPECT_EQ(OurSegments().size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Windows, HostWindowCases,
                         testing::Values(HostCase{"Depth24Shared", 24, Sharing::Shared},
                                         HostCase{"Depth32Shared", 32, Sharing::Shared},
                                         HostCase{"Depth24WithoutShm", 24, Sharing::NoExtension},
                                         HostCase{"Depth32WithoutShm", 32, Sharing::NoExtension},
                                         HostCase{"Depth24ShmRefused", 24, Sharing::Refused},
                                         HostCase{"Depth32ShmRefused", 32, Sharing::Refused}),
                         [](const testing::TestParamInfo<HostCase>& info) {
                             return info.param.name;
                         });

// The spare image: with shared memory, the second image of the window's size, not the
// locked one, and the one the next Lock hands out; none without shared memory (one
// image serves every frame there) and none without a lock.
TEST_P(HostWindowCases, TheSpareImageIsTheOtherOneOfTheSameSize) {
    const HostCase& c = GetParam();
    START_XVFB(xvfb, 24, XvfbArguments(c.sharing));
    if (c.sharing == Sharing::Refused) setenv("DISPLAY", ("127.0.0.1" + xvfb.Name()).c_str(), 1);
    XConnection x(XOpenDisplay(nullptr));
    ASSERT_NE(x, nullptr);
    const ::Window xid = MakeHostWindow(x.get(), c.depth, 120, 80);
    std::unique_ptr<Window> window;
    std::unique_ptr<ImageSurface> surface;
    ASSERT_EQ(OpenOnHostWindow(xid, window, surface), "");
    for (int frame = 0; frame < 3; ++frame) {
        ImageView view, spare;
        ASSERT_TRUE(surface->Lock(view));
        if (c.sharing != Sharing::Shared) {
            EXPECT_FALSE(surface->LockSpare(spare));
            surface->Present();
            continue;
        }
        ASSERT_TRUE(surface->LockSpare(spare));
        EXPECT_NE(spare.pixels, view.pixels);
        EXPECT_EQ(spare.width, view.width);
        EXPECT_EQ(spare.height, view.height);
        EXPECT_EQ(spare.alphaShown, c.depth == 32);
        Fill(spare, kSecond); // scratch: never shown unless the next Lock hands it out
        Fill(view, kFirst);
        surface->Present();
        ExpectShows(x.get(), xid, 120, 80, kFirst, c.depth);
        ImageView next;
        ASSERT_TRUE(surface->Lock(next));
        EXPECT_EQ(next.pixels, spare.pixels);
        Fill(next, kFirst);
        surface->Present();
    }
    ImageView none;
    EXPECT_FALSE(surface->LockSpare(none)) << "nothing is locked";
}

struct VisualCase {
    const char* name;
    int depth;
    int visualClass;
    const char* named; // in the reason given
};
void PrintTo(const VisualCase& c, std::ostream* out) {
    *out << c.name;
}

class RefusedVisuals : public testing::TestWithParam<VisualCase> {};

TEST_P(RefusedVisuals, NameTheVisualAndWhatWouldDo) {
    const VisualCase& c = GetParam();
    START_XVFB(xvfb, c.depth, kLocalOnly);
    XConnection x(XOpenDisplay(nullptr));
    ASSERT_NE(x, nullptr);
    const ::Window xid = MakeHostWindow(x.get(), c.depth, 64, 48, c.visualClass);
    ASSERT_NE(xid, 0u);
    std::string error;
    std::unique_ptr<Window> window = CreateHostWindow(xid, error, false);
    ASSERT_NE(window, nullptr) << error;
    ImageSurfaceOptions options;
    options.window = window->NativeHandle();
    EXPECT_EQ(CreateImageSurface(options, error), nullptr);
    EXPECT_NE(error.find(c.named), std::string::npos) << error;
    EXPECT_NE(error.find("TrueColor visual of depth 24 or 32"), std::string::npos) << error;
}

// Xvfb offers both: a 16-bit screen's TrueColor, and DirectColor beside TrueColor at 24
// (the same masks, but each pixel an index into colour tables).
INSTANTIATE_TEST_SUITE_P(
    Windows, RefusedVisuals,
    testing::Values(VisualCase{"Depth16", 16, TrueColor, "depth 16"},
                    VisualCase{"DirectColor", 24, DirectColor, "(DirectColor, depth 24"}),
    [](const testing::TestParamInfo<VisualCase>& info) { return info.param.name; });

// The host destroys its window right after it sends SIGTERM. The flag that follows stays
// for the rest of the process, so each case runs in a process of its own.
class HostWindowDestroyed : public testing::TestWithParam<HostCase> {};

void DrawOnAfterTheWindowGoes(const HostCase& c) {
    START_XVFB(xvfb, 24, XvfbArguments(c.sharing));
    XConnection x(XOpenDisplay(nullptr));
    ASSERT_NE(x, nullptr);
    const ::Window xid = MakeHostWindow(x.get(), c.depth, 120, 80);
    std::unique_ptr<Window> window;
    std::unique_ptr<ImageSurface> surface;
    ASSERT_EQ(OpenOnHostWindow(xid, window, surface), "");
    for (int i = 0; i < 3; ++i)
        PresentFrame(*surface, kFirst, 120, 80);

    XDestroyWindow(x.get(), xid);
    XSync(x.get(), False);
    // The surface hears of it from the server's answer to a frame put after it: once the
    // two frames it keeps in flight are answered, Lock says no, and stays at no.
    ImageView view;
    int frames = 0;
    while (frames < 4 && surface->Lock(view)) {
        Fill(view, kFirst);
        surface->Present();
        ++frames;
    }
    EXPECT_LE(frames, 2) << "Lock still hands out images for a destroyed window";
    EXPECT_FALSE(surface->Lock(view));
    surface->Present(); // nothing locked, nothing to do
    EXPECT_TRUE(HostWindowGone());
    surface.reset();
    window.reset();
    EXPECT_EQ(OurSegments().size(), 0u);
}

TEST_P(HostWindowDestroyed, LockSaysNoAndNothingEndsTheProcess) {
    EXPECT_PASSES_IN_OWN_PROCESS(DrawOnAfterTheWindowGoes(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Windows, HostWindowDestroyed,
                         testing::Values(HostCase{"Depth24Shared", 24, Sharing::Shared},
                                         HostCase{"Depth32Shared", 32, Sharing::Shared},
                                         HostCase{"Depth24WithoutShm", 24, Sharing::NoExtension}),
                         [](const testing::TestParamInfo<HostCase>& info) {
                             return info.param.name;
                         });

// ---------------------------------------------------------------------------------------
// The program's own window
// ---------------------------------------------------------------------------------------

struct OwnCase {
    const char* name;
    int screenDepth;
    bool givenWindow; // made by CreateSdlWindow (without GL) rather than by the surface
};
void PrintTo(const OwnCase& c, std::ostream* out) {
    *out << c.name;
}

class OwnWindowCases : public testing::TestWithParam<OwnCase> {};

TEST_P(OwnWindowCases, ShowsEachFrameAtTheWindowsSize) {
    const OwnCase& c = GetParam();
    START_XVFB(xvfb, c.screenDepth, kLocalOnly);
    XConnection x(XOpenDisplay(nullptr));
    ASSERT_NE(x, nullptr);
    std::string error;
    std::unique_ptr<Window> window;
    ImageSurfaceOptions options;
    options.width = 203;
    options.height = 121;
    if (c.givenWindow) {
        WindowOptions windowOptions;
        windowOptions.width = 203;
        windowOptions.height = 121;
        windowOptions.opengl = false;
        window = CreateSdlWindow(windowOptions, error);
        ASSERT_NE(window, nullptr) << error;
        window->Show();
        options.window = window->NativeHandle();
    }
    std::unique_ptr<ImageSurface> surface = CreateImageSurface(options, error);
    ASSERT_NE(surface, nullptr) << error;
    auto* sdlWindow = static_cast<SDL_Window*>(surface->NativeWindow());
    ASSERT_NE(sdlWindow, nullptr);
    EXPECT_EQ(SDL_GetWindowFlags(sdlWindow) & SDL_WINDOW_OPENGL, 0u);
    const ::Window xid = XidOf(sdlWindow);

    // SDL's window surface is X8R8G8B8 on a 24-bit screen; a converted image keeps its
    // alpha byte only as far as the window has one.
    PresentFrame(*surface, kFirst, 203, 121, c.screenDepth == 24 ? 0 : 1);
    ExpectShows(x.get(), xid, 203, 121, kFirst, c.screenDepth);

    SDL_SetWindowSize(sdlWindow, 330, 170);
    EXPECT_TRUE(Waited([&] {
        SDL_PumpEvents();
        int w = 0, h = 0;
        surface->GetDrawableSize(w, h);
        return w == 330 && h == 170;
    }));
    PresentFrame(*surface, kSecond, 330, 170);
    ExpectShows(x.get(), xid, 330, 170, kSecond, c.screenDepth);
}

INSTANTIATE_TEST_SUITE_P(Windows, OwnWindowCases,
                         testing::Values(OwnCase{"MadeBySurface", 24, false},
                                         OwnCase{"MadeWithoutGl", 24, true},
                                         OwnCase{"Converted16Bit", 16, false}),
                         [](const testing::TestParamInfo<OwnCase>& info) {
                             return info.param.name;
                         });

// ---------------------------------------------------------------------------------------
// The processor layer presenting through a surface
// ---------------------------------------------------------------------------------------

// Where the window takes the back buffer as it is (its size, 32-bit words, alpha
// ignored) the layer draws straight into the window's images, one after the other;
// elsewhere it draws into its own buffer and scales that into them. Either way each
// present shows the frame just drawn (not one from an image drawn before), exactly as
// the GL layer's blit scales it, alpha made opaque where the window shows it, and
// ReadBackBuffer reads the frame drawn; also across a resize of a host's window.
struct LayerCase {
    const char* name;
    bool ownWindow;
    int depth;
    Sharing sharing;
    int windowWidth, windowHeight; // the back buffer is 96x64
};
void PrintTo(const LayerCase& c, std::ostream* out) {
    *out << c.name;
}

class LayerOnSurface : public testing::TestWithParam<LayerCase> {};

constexpr int kBackWidth = 96;
constexpr int kBackHeight = 64;

// A clear with an alpha of 0, then an opaque quad over the top left (a third of the
// height, half the width).
void DrawCornerOverClear(GraphicsLayer& g, BufferId vb, BufferId ib, std::uint32_t clear,
                         std::uint32_t quad, int backWidth, int backHeight) {
    ASSERT_TRUE(g.Clear(ClearTarget, clear, 1.0f, 0)) << g.LastError();
    ASSERT_TRUE(g.BeginScene());
    const float right = backWidth / 2.0f;
    const ScreenVertex v[4] = {{-4.0f, -4.0f, 0.0f, 1.0f, quad, 0.0f, 0.0f},
                               {right, -4.0f, 0.0f, 1.0f, quad, 0.0f, 0.0f},
                               {right, backHeight / 3.0f, 0.0f, 1.0f, quad, 0.0f, 0.0f},
                               {-4.0f, backHeight / 3.0f, 0.0f, 1.0f, quad, 0.0f, 0.0f}};
    const std::uint16_t idx[6] = {0, 1, 3, 1, 2, 3};
    void* data = nullptr;
    ASSERT_TRUE(g.LockBuffer(vb, 0, sizeof v, LockDiscard, data));
    std::memcpy(data, v, sizeof v);
    ASSERT_TRUE(g.UnlockBuffer(vb));
    ASSERT_TRUE(g.LockBuffer(ib, 0, sizeof idx, LockDiscard, data));
    std::memcpy(data, idx, sizeof idx);
    ASSERT_TRUE(g.UnlockBuffer(ib));
    ASSERT_TRUE(g.SetStreamSource(0, vb, sizeof(ScreenVertex)) && g.SetIndices(ib) &&
                g.SetFvf(FvfScreenColorTex1) &&
                g.DrawIndexedPrimitive(PrimitiveType::TriangleList, 0, 0, 4, 0, 2))
        << g.LastError();
    ASSERT_TRUE(g.EndScene());
}

// The frame as the window should show it, by the GL layer's blit: scaled to fit with
// the aspect kept, black bars, pixel for pixel at 1:1, else bilinear with 24.8 fixed
// positions and 8-bit weights, each source row blended across and rounded, then the
// two rows blended down and rounded; alpha opaque.
std::uint32_t Blended(std::uint32_t a, std::uint32_t b, std::uint32_t w) {
    std::uint32_t r = 0;
    for (int c = 0; c < 32; c += 8)
        r |= ((((a >> c) & 255u) * (256u - w) + ((b >> c) & 255u) * w + 128u) >> 8) << c;
    return r;
}

std::vector<std::uint32_t> Presented(const std::vector<std::uint32_t>& frame, int w, int h,
                                     int width, int height) {
    const double scale = std::min(static_cast<double>(width) / w, static_cast<double>(height) / h);
    const int outW = static_cast<int>(w * scale + 0.5);
    const int outH = static_cast<int>(h * scale + 0.5);
    const int left = (width - outW) / 2, top = height - outH - (height - outH) / 2;
    std::vector<std::uint32_t> shown(static_cast<std::size_t>(width) * height, 0xff000000u);
    auto fixed = [](int at, int source, int out) {
        return static_cast<std::int32_t>(std::floor(((at + 0.5) * source / out - 0.5) * 256.0));
    };
    auto at = [&](int px, int py) { return frame[static_cast<std::size_t>(py) * w + px]; };
    for (int y = 0; y < outH; ++y)
        for (int x = 0; x < outW; ++x) {
            std::uint32_t& to = shown[static_cast<std::size_t>(y + top) * width + x + left];
            if (outW == w && outH == h) {
                to = at(x, y) | 0xff000000u;
                continue;
            }
            const std::int32_t sx = fixed(x, w, outW), sy = fixed(y, h, outH);
            const int x0 = std::clamp(sx >> 8, 0, w - 1), x1 = std::clamp((sx >> 8) + 1, 0, w - 1);
            const int y0 = std::clamp(sy >> 8, 0, h - 1), y1 = std::clamp((sy >> 8) + 1, 0, h - 1);
            const auto wx = static_cast<std::uint32_t>(sx & 255);
            to = Blended(Blended(at(x0, y0), at(x1, y0), wx), Blended(at(x0, y1), at(x1, y1), wx),
                         static_cast<std::uint32_t>(sy & 255)) |
                 0xff000000u;
        }
    return shown;
}

std::string ShownDifference(Display* display, ::Window window, int width, int height,
                            const std::vector<std::uint32_t>& shown, int depth) {
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (image == nullptr) return "XGetImage failed";
    std::string difference;
    for (int y = 0; y < height && difference.empty(); ++y)
        for (int x = 0; x < width && difference.empty(); ++x) {
            const unsigned long got = XGetPixel(image, x, y);
            const std::uint32_t want =
                Stored(shown[static_cast<std::size_t>(y) * width + x], depth);
            if (got != want) {
                std::ostringstream text;
                text << "pixel (" << x << ", " << y << ") of " << width << "x" << height << " is 0x"
                     << std::hex << got << ", not 0x" << want;
                difference = text.str();
            }
        }
    XDestroyImage(image);
    return difference;
}

TEST_P(LayerOnSurface, EachPresentShowsTheFrameJustDrawn) {
    const LayerCase& c = GetParam();
    START_XVFB(xvfb, 24, XvfbArguments(c.sharing));
    XConnection x(XOpenDisplay(nullptr));
    ASSERT_NE(x, nullptr);
    std::string error;
    std::unique_ptr<Window> window;
    ::Window xid = 0;
    if (c.ownWindow) {
        WindowOptions options;
        options.width = c.windowWidth;
        options.height = c.windowHeight;
        options.opengl = false;
        window = CreateSdlWindow(options, error);
        ASSERT_NE(window, nullptr) << error;
        window->Show();
        xid = XidOf(window->NativeHandle());
    } else {
        xid = MakeHostWindow(x.get(), c.depth, c.windowWidth, c.windowHeight);
        ASSERT_NE(xid, 0u);
        window = CreateHostWindow(xid, error, false);
        ASSERT_NE(window, nullptr) << error;
    }
    CpuOptions cpu;
    cpu.window = window->NativeHandle();
    cpu.threads = 2;
    std::unique_ptr<GraphicsLayer> g = CreateCpuGraphics(cpu);
    PresentParams params;
    params.backBufferWidth = kBackWidth;
    params.backBufferHeight = kBackHeight;
    params.backBufferFormat = Format::X8R8G8B8;
    params.windowed = true;
    ASSERT_TRUE(g->OpenAdapter()) << g->LastError();
    ASSERT_TRUE(g->CreateDevice(params, VertexProcessing::Hardware)) << g->LastError();
    const BufferId vb = g->CreateVertexBuffer(4 * sizeof(ScreenVertex), UsageDynamic, 0);
    const BufferId ib = g->CreateIndexBuffer(6 * 2, UsageDynamic);
    ASSERT_TRUE(g->SetRenderState(RenderState::CullMode, CullNone));
    ASSERT_TRUE(g->SetTextureStageState(0, TextureStageState::ColorOp, TopSelectArg1) &&
                g->SetTextureStageState(0, TextureStageState::ColorArg1, TaDiffuse) &&
                g->SetTextureStageState(0, TextureStageState::AlphaOp, TopSelectArg1) &&
                g->SetTextureStageState(0, TextureStageState::AlphaArg1, TaDiffuse));

    // A frame of a back buffer of bw x bh in a window of ww x wh.
    const int depth = c.ownWindow ? 24 : c.depth;
    auto frameShown = [&](std::uint32_t clear, std::uint32_t quad, int bw, int bh, int ww, int wh) {
        DrawCornerOverClear(*g, vb, ib, clear, quad, bw, bh);
        std::vector<std::uint32_t> frame(static_cast<std::size_t>(bw) * bh, 0xdeadbeefu);
        ASSERT_TRUE(g->ReadBackBuffer(frame.data(), bw, bh));
        EXPECT_EQ(frame[bw * 10 + 5], quad);
        EXPECT_EQ(frame[bw * (bh - 5) + 5], clear);
        EXPECT_EQ(frame[bw * 10 + bw - 5], clear) << "alpha as drawn";
        const std::vector<std::uint32_t> shown = Presented(frame, bw, bh, ww, wh);
        ASSERT_EQ(g->Present(), DeviceStatus::Ok);
        std::string difference;
        Waited([&] {
            difference = ShownDifference(x.get(), xid, ww, wh, shown, depth);
            return difference.empty();
        });
        EXPECT_EQ(difference, "") << "frame cleared with 0x" << std::hex << clear << ", " << bw
                                  << "x" << bh << " in " << ww << "x" << wh;
    };
    // Three frames, so that each image is drawn in again after it was shown.
    frameShown(0x00204060u, 0xffc08040u, kBackWidth, kBackHeight, c.windowWidth, c.windowHeight);
    frameShown(0x00603010u, 0xff10f0a0u, kBackWidth, kBackHeight, c.windowWidth, c.windowHeight);
    frameShown(0x00a0a0a0u, 0xff0000ffu, kBackWidth, kBackHeight, c.windowWidth, c.windowHeight);

    // A host resizes its window in place (the settings dialog's preview pane): the next
    // frames scale into the new size, then the device takes it too.
    if (!c.ownWindow) {
        const int ww = c.windowWidth + 31, wh = c.windowHeight + 17;
        XResizeWindow(x.get(), xid, static_cast<unsigned>(ww), static_cast<unsigned>(wh));
        XSync(x.get(), False);
        AwaitSize(*window, ww, wh);
        frameShown(0x00102030u, 0xff806040u, kBackWidth, kBackHeight, ww, wh);
        frameShown(0x00302010u, 0xff406080u, kBackWidth, kBackHeight, ww, wh);
        params.backBufferWidth = ww;
        params.backBufferHeight = wh;
        ASSERT_EQ(g->Reset(params), DeviceStatus::Ok) << g->LastError();
        ASSERT_TRUE(g->SetRenderState(RenderState::CullMode, CullNone));
        ASSERT_TRUE(g->SetTextureStageState(0, TextureStageState::ColorOp, TopSelectArg1) &&
                    g->SetTextureStageState(0, TextureStageState::ColorArg1, TaDiffuse) &&
                    g->SetTextureStageState(0, TextureStageState::AlphaOp, TopSelectArg1) &&
                    g->SetTextureStageState(0, TextureStageState::AlphaArg1, TaDiffuse));
        for (int i = 0; i < 3; ++i)
            frameShown(0x00405060u + static_cast<std::uint32_t>(i), 0xff60a020u, ww, wh, ww, wh);
    }
    g.reset();
    window.reset(); // SDL keeps an own window's image until the window goes
    EXPECT_EQ(OurSegments().size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, LayerOnSurface,
    testing::Values(LayerCase{"HostDepth24Shared", false, 24, Sharing::Shared, 96, 64},
                    LayerCase{"HostDepth32Shared", false, 32, Sharing::Shared, 96, 64},
                    LayerCase{"HostDepth24WithoutShm", false, 24, Sharing::NoExtension, 96, 64},
                    LayerCase{"HostDepth24Scaled", false, 24, Sharing::Shared, 250, 130},
                    LayerCase{"HostDepth32Scaled", false, 32, Sharing::Shared, 203, 161},
                    LayerCase{"HostDepth24Shrunk", false, 24, Sharing::Shared, 61, 50},
                    // Sixteen columns over more source pixels than a window holds.
                    LayerCase{"HostDepth24ShrunkTwice", false, 24, Sharing::Shared, 44, 30},
                    LayerCase{"OwnWindow", true, 24, Sharing::Shared, 96, 64},
                    LayerCase{"OwnWindowScaled", true, 24, Sharing::Shared, 150, 200}),
    [](const testing::TestParamInfo<LayerCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------
// No GL on the way
// ---------------------------------------------------------------------------------------

// The GL libraries of Mesa and the vendors' (libGL, libGLX, libEGL, their drivers and
// LLVM) found among what the process has mapped.
std::string GlLibrariesMapped() {
    std::ifstream maps("/proc/self/maps");
    std::string line, found;
    for (const char* name :
         {"/libGL.so", "/libGLX", "/libEGL", "/libLLVM", "_dri.so", "/libgallium", "/libglapi"}) {
        maps.clear();
        maps.seekg(0);
        while (std::getline(maps, line))
            if (line.find(name) != std::string::npos) {
                found += line.substr(line.find('/')) + "\n";
                break;
            }
    }
    return found;
}

struct GlCase {
    const char* name;
    bool opengl;
};
void PrintTo(const GlCase& c, std::ostream* out) {
    *out << c.name;
}

class ImageSurfaceGl : public testing::TestWithParam<GlCase> {};

void ShowOnAHostAndAnOwnWindow(bool opengl) {
    START_XVFB(xvfb, 24, kLocalOnly);
    XConnection x(XOpenDisplay(nullptr));
    ASSERT_NE(x, nullptr);
    const ::Window xid = MakeHostWindow(x.get(), 32, 64, 48);
    std::string error;
    std::unique_ptr<Window> host = CreateHostWindow(xid, error, opengl);
    ASSERT_NE(host, nullptr) << error;
    ImageSurfaceOptions options;
    options.window = host->NativeHandle();
    std::unique_ptr<ImageSurface> surface = CreateImageSurface(options, error);
    ASSERT_NE(surface, nullptr) << error;
    PresentFrame(*surface, kFirst, 64, 48);
    ExpectShows(x.get(), xid, 64, 48, kFirst, 32);

    std::unique_ptr<ImageSurface> own = CreateImageSurface(ImageSurfaceOptions{}, error);
    ASSERT_NE(own, nullptr) << error;
    PresentFrame(*own, kFirst, 1024, 768);

    const std::string mapped = GlLibrariesMapped();
    if (opengl) {
        // The check sees GL where a window asks for it.
        EXPECT_NE(mapped, "");
    } else {
        EXPECT_EQ(mapped, "");
    }
}

TEST_P(ImageSurfaceGl, LoadsGlOnlyWhereTheWindowAsksForIt) {
    // Another test of this program may have loaded GL already.
    EXPECT_PASSES_IN_OWN_PROCESS(ShowOnAHostAndAnOwnWindow(GetParam().opengl));
}

INSTANTIATE_TEST_SUITE_P(Windows, ImageSurfaceGl,
                         testing::Values(GlCase{"WithoutGl", false}, GlCase{"WithGl", true}),
                         [](const testing::TestParamInfo<GlCase>& info) {
                             return info.param.name;
                         });

} // namespace
} // namespace pyrelume::platform
