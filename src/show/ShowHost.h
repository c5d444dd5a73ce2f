// ShowHost: one running show, the same for every frontend.
//
// The show program in its own full-screen window, the show in a screensaver host's
// window, and the tools and benchmarks that run it with nobody watching all go through
// here: the host makes the components with their stored settings, puts the director on
// the window, and owns the frame loop. A frontend hands it a window, a time source, a
// graphics layer, an audio library and its options, and is then a small main. A preview
// gives a solo effect in its options: the director runs that one effect instead of the
// volleys, and only its picture is loaded unless the palace and the logo are wanted.
//
// One frame, in order: the window's events are dispatched; the frame clock measures the
// time and, when a picture is due, the director draws the running effects, the palace
// and the logo (and the frame-rate overlay when asked), runs the ticks that are due and
// presents. A frame whose picture would equal the one on screen (no tick since the last
// presented frame, nothing else changed) is neither drawn nor presented, and the loop
// sleeps until the next tick is due, still answering its window. The frame cap counts
// only presented frames. With `smooth` a frame runs its ticks before it draws and shows
// the particles at its own moment between two ticks, so every frame is new.
//
// In a host's window the stage keeps its height of 768 and takes the window's aspect
// (volleys spread over the whole width, the palace against the right edge, the logo in
// the bottom-left corner); with `letterbox`, and in the program's own window, the stage
// stays 1024 x 768 and is shown with bars.
//
// The stage is drawn either at its own size and scaled up when presented (`stage`), or
// straight at the window's pixel size (`native`): the back buffer takes the window's
// size (the stage's scaled size when letterboxed) and the canvas maps stage units onto
// it, so positions, sprites, the palace, the logo and the overlay all scale together and
// stay sharp. A window of 1024 x 768 gets the same picture either way. By default the
// choice follows the renderer once the device exists: native on a graphics card, stage
// on a software rasteriser, where every extra pixel costs processor time.
//
// Relies on the director (MainForm), the components (ShowComponents) and the platform's
// window, time and audio seams.
#pragma once

#include "platform/Audio.h"
#include "platform/Time.h"
#include "platform/Window.h"
#include "render/GraphicsLayer.h"
#include "show/BurstSounds.h"
#include "show/FrameOverlay.h"
#include "show/MainForm.h"
#include "show/ShowComponents.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pyrelume {

// Where the show draws its pixels: see the header comment.
enum class Resolution { Auto, Native, Stage };

struct FrontendOptions {
    std::string archive = "Brightmoor.bas";
    // Open the archive only to read it: a missing one is not written in its place.
    bool archiveReadOnly = false;
    // None: seeded from the clock, a new show every run.
    std::optional<std::uint32_t> seed;
    // Frames per second at most; 0 keeps the clock's own limit.
    int frameCap = 0;
    // 0..100; applied to the audio library as its master volume.
    int volume = 100;
    // The frame-rate overlay.
    bool overlay = false;
    // A key or a large mouse move ends the show (a host handles input itself).
    bool inputEndsShow = true;
    // The window is the program's own: sized, full screen, pointer hidden over it.
    bool ownWindow = true;
    // Keep the 1024 x 768 stage in a window of another aspect (bars) instead of
    // widening it to fit.
    bool letterbox = true;
    bool vsync = false;
    Resolution resolution = Resolution::Auto;
    // A short sound as each volley is launched (BurstSounds).
    bool burstSounds = false;
    // Draw only frames that can differ from the one on screen.
    bool skipRepeatedFrames = true;
    // Each frame drawn at its own time, the particles part of the way to the next tick
    // (MainForm::SmoothMotion); no frame then repeats the one before. Off: whole ticks.
    bool smooth = false;
    // Where the show's one message goes; the platform's message box when empty.
    MainForm::MessageBoxFn messageBox;
    // One chosen effect instead of the volleys (a preview); none in the show.
    std::optional<SoloEffect> solo;
    // Key of the archive's secure records; the show sets none.
    std::string archiveKey;
};

class ShowHost {
public:
    static constexpr int kStageHeight = 768;

    // Everything given must outlive the host.
    ShowHost(platform::Window& window, platform::TimeSource& time, GraphicsLayer& graphics,
             platform::Audio& audio, const FrontendOptions& options);
    ~ShowHost();
    ShowHost(const ShowHost&) = delete;
    ShowHost& operator=(const ShowHost&) = delete;

    // The director's start-up; false when the device failed (its message was shown).
    bool Start();
    // Runs the message loop until the window closes.
    void Run();
    // One pass of idle work: the frame clock's step. Returns how many milliseconds the
    // loop may wait for an event before the next pass (0: at once).
    int IdleStep();
    // Dispatches one window event.
    void HandleEvent(const platform::WindowEvent& event);
    // The director's shutdown.
    void Stop();

    // Frames presented and frames skipped as repeats since the start.
    std::uint64_t FramesPresented() const { return form_.FramesPresented(); }
    std::uint64_t FramesSkipped() const { return form_.FramesSkipped(); }

    // The stage width for a window of the given size under the options.
    static int StageWidthFor(int windowWidth, int windowHeight, bool letterbox);

    // How the stage lands on a window: the back buffer's size and how many back-buffer
    // pixels one stage unit takes.
    struct StageView {
        int stageWidth = 1024;
        int backBufferWidth = 1024;
        int backBufferHeight = kStageHeight;
        float scale = 1.0f;
    };
    static StageView StageViewFor(int windowWidth, int windowHeight, bool letterbox, bool native);
    // A renderer name that says the pixels are made by the processor (Mesa's llvmpipe,
    // softpipe and swrast, SwiftShader, ...); an empty name counts as one too, since
    // nothing says there is a graphics card to carry the larger picture.
    static bool IsSoftwareRenderer(std::string_view rendererName);
    // The processor layer's renderer (CpuGraphics) by its name.
    static bool IsProcessorRenderer(std::string_view rendererName);
    // Whether the show draws at the window's size rather than the stage's; decided
    // when the device starts and with each size of the window.
    bool NativeResolution() const { return drawingNative_; }

    ShowComponents& Components() { return components_; }
    const ShowComponents& Components() const { return components_; }
    MainForm& Form() { return form_; }

private:
    // Sizes the stage to the window (when it is fitted, not letterboxed).
    void FitStage();
    bool IsDisplayModeSize(int width, int height) const;

    platform::Window& window_;
    platform::TimeSource& time_;
    GraphicsLayer& graphics_;
    FrontendOptions options_;
    ShowComponents components_;
    MainForm form_;
    FrameOverlay overlay_;
    BurstSounds bursts_;
    bool native_ = false;            // asked for, or the renderer's default
    bool nativeAtMostStage_ = false; // the processor's default: not above the stage's pixels
    bool drawingNative_ = false;
};

} // namespace pyrelume
