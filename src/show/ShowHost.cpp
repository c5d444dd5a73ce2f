// ShowHost: components, director and frame loop of one running show.
#include "show/ShowHost.h"

#include "platform/Process.h"
#include "platform/Signals.h"
#include "render/CpuGraphics.h"
#include "render/Image.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

namespace pyrelume {

namespace {

// A stage narrower or wider than this would be a sliver or cost more than any screen
// shows.
constexpr int kMinStageWidth = 256;
constexpr int kMaxStageWidth = 8192;

ShowOptions MakeShowOptions(const FrontendOptions& options) {
    ShowOptions show;
    show.archiveFileName = options.archive;
    show.archiveReadOnly = options.archiveReadOnly;
    // Only the program's own window is made full screen; a host's window is already
    // the size it should be, and a tool's is never seen.
    show.windowed = !options.ownWindow;
    show.seed = options.seed;
    show.vsync = options.vsync;
    show.archiveKey = options.archiveKey;
    show.smoothMotion = options.smooth;
    if (options.solo && !options.solo->overlayPictures) show.onlyPicture = options.solo->picture;
    return show;
}

} // namespace

ShowHost::ShowHost(platform::Window& window, platform::TimeSource& time, GraphicsLayer& graphics,
                   platform::Audio& audio, const FrontendOptions& options)
    : window_(window), time_(time), graphics_(graphics), options_(options),
      components_(graphics, time, audio, MakeShowOptions(options)),
      form_(window, components_, options.messageBox), bursts_(components_.SoundSystem1) {
    if (options_.frameCap > 0) components_.Timer.SetMaxFPS(options_.frameCap);
    form_.SkipRepeatedFrames = options_.skipRepeatedFrames;
    form_.SmoothMotion = options_.smooth;
    form_.Solo = options_.solo;
    if (options_.overlay) {
        // Drawn with the particle sprite, the first picture of the archive.
        form_.OnDrawOverlay = [this] {
            // Scaled up with the stage on a large screen, but never shrunk below its own
            // size in a small window, where it could no longer be read.
            SpriteCanvas& canvas = components_.MyCanvas;
            const float scale = canvas.StageScale();
            if (scale < 1.0f) canvas.SetStageTransform(1.0f, 0.0f, 0.0f);
            overlay_.Draw(canvas, components_.Images.ImageAt(0));
            if (scale < 1.0f) canvas.SetStageTransform(scale, 0.0f, 0.0f);
        };
    }
    audio.SetMasterVolume(std::clamp(options_.volume, 0, 100));
}

ShowHost::~ShowHost() = default;

int ShowHost::StageWidthFor(int windowWidth, int windowHeight, bool letterbox) {
    if (letterbox || windowWidth <= 0 || windowHeight <= 0)
        return static_cast<int>(MainForm::kScreenRight);
    const double width = std::round(static_cast<double>(kStageHeight) * windowWidth / windowHeight);
    return static_cast<int>(std::clamp(width, double{kMinStageWidth}, double{kMaxStageWidth}));
}

ShowHost::StageView ShowHost::StageViewFor(int windowWidth, int windowHeight, bool letterbox,
                                           bool native) {
    StageView view;
    view.stageWidth = StageWidthFor(windowWidth, windowHeight, letterbox);
    view.backBufferWidth = view.stageWidth;
    if (!native || windowWidth <= 0 || windowHeight <= 0) return view;
    const double scale = std::min(static_cast<double>(windowWidth) / view.stageWidth,
                                  static_cast<double>(windowHeight) / kStageHeight);
    view.scale = static_cast<float>(scale);
    view.backBufferWidth = std::max(1, static_cast<int>(std::lround(view.stageWidth * scale)));
    view.backBufferHeight = std::max(1, static_cast<int>(std::lround(kStageHeight * scale)));
    // A widened stage fills the window but for the rounding of its width: take the
    // window's own size, so presenting copies pixel for pixel instead of stretching the
    // picture by a pixel (which would blur all of it).
    if (!letterbox && std::abs(view.backBufferWidth - windowWidth) <= 2 &&
        std::abs(view.backBufferHeight - windowHeight) <= 2) {
        view.backBufferWidth = windowWidth;
        view.backBufferHeight = windowHeight;
    }
    return view;
}

bool ShowHost::IsSoftwareRenderer(std::string_view rendererName) {
    std::string name(rendererName);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (name.empty()) return true;
    for (const char* word :
         {"llvmpipe", "softpipe", "swrast", "software", "swiftshader", "lavapipe", "gdi generic"})
        if (name.find(word) != std::string::npos) return true;
    return false;
}

bool ShowHost::IsProcessorRenderer(std::string_view rendererName) {
    return rendererName.starts_with(kCpuRendererName);
}

bool ShowHost::IsDisplayModeSize(int width, int height) const {
    DisplayMode mode;
    for (int i = 0; graphics_.GetDisplayMode(i, mode); ++i)
        if (mode.width == width && mode.height == height) return true;
    return false;
}

void ShowHost::FitStage() {
    int w = 0;
    int h = 0;
    window_.GetClientSize(w, h);
    StageView view = StageViewFor(w, h, options_.letterbox, native_);
    const StageView stage = StageViewFor(w, h, options_.letterbox, false);
    // The own window's device is full screen, whose back buffer must be one of the
    // display's modes (it cannot be made at another size): at the window's resolution
    // only where that is one, as on a 4:3 screen; else the stage, scaled when presented.
    if (options_.ownWindow && native_ &&
        !IsDisplayModeSize(view.backBufferWidth, view.backBufferHeight))
        view = stage;
    // The processor's time goes with the pixels it draws, and scaling the stage up costs
    // less than drawing the larger picture (at 1920 x 1080 on --root: 9 to 11 ms a frame
    // against 14 to 15): by default it draws at the window's resolution only where that
    // has no more pixels than the stage.
    if (nativeAtMostStage_ &&
        static_cast<std::int64_t>(view.backBufferWidth) * view.backBufferHeight >
            static_cast<std::int64_t>(stage.backBufferWidth) * stage.backBufferHeight)
        view = stage;
    drawingNative_ = view.backBufferWidth != stage.backBufferWidth ||
                     view.backBufferHeight != stage.backBufferHeight || view.scale != 1.0f;
    // While the device runs this resets it with the new back-buffer size.
    components_.Device.SetSize(view.backBufferWidth, view.backBufferHeight);
    components_.MyCanvas.SetStageTransform(view.scale, 0.0f, 0.0f);
    form_.StageWidth = static_cast<float>(view.stageWidth);
}

bool ShowHost::Start() {
    FitStage();
    form_.FormCreate();
    if (form_.Running()) {
        // The renderer is known once the device exists; a change of mind resets the
        // device to the new size before the first frame.
        const std::string renderer = graphics_.RendererName();
        native_ = options_.resolution == Resolution::Native ||
                  (options_.resolution == Resolution::Auto && !IsSoftwareRenderer(renderer));
        nativeAtMostStage_ =
            options_.resolution == Resolution::Auto && IsProcessorRenderer(renderer);
        FitStage();
        // The sounds were loaded during start-up.
        if (options_.burstSounds && bursts_.FindSounds() > 0)
            form_.OnVolley = [this](std::span<const Point2> launches) { bursts_.Volley(launches); };
    }
    window_.Show();
    return form_.Running();
}

int ShowHost::IdleStep() {
    const std::uint64_t skippedBefore = form_.FramesSkipped();
    bool done = false;
    components_.Timer.IdleStep(done);
    if (!form_.Running() || !window_.IsOpen()) return 0;
    if (options_.overlay) {
        std::int64_t frequency = 0;
        const double now = time_.CounterFrequency(frequency) && frequency > 0
                               ? static_cast<double>(time_.Counter()) / frequency
                               : time_.TickCountMs() / 1000.0;
        if (overlay_.Update(now, platform::ProcessCpuSeconds(), form_.FramesPresented()))
            form_.InvalidatePicture();
    }
    // After a repeat with no tick the next picture comes with the next tick: sleep until
    // then. A tick that ran in this pass is drawn at once.
    if (form_.FramesSkipped() != skippedBefore && !form_.PicturePending())
        return components_.Timer.MsUntilNextTick();
    return 0;
}

void ShowHost::HandleEvent(const platform::WindowEvent& event) {
    using Kind = platform::WindowEvent::Kind;
    switch (event.kind) {
    case Kind::Resized:
        FitStage();
        form_.InvalidatePicture();
        break;
    case Kind::CloseRequest:
        window_.Close();
        break;
    case Kind::KeyDown:
    case Kind::MouseMove:
    case Kind::MouseDown:
        if (options_.inputEndsShow) form_.HandleEvent(event);
        break;
    }
}

void ShowHost::Run() {
    // From here on SIGTERM and SIGINT end the loop instead of the process, so the show
    // shuts down in order.
    platform::DeferEndSignals();
    platform::RunMessageLoop(
        window_, [this](const platform::WindowEvent& e) { HandleEvent(e); },
        [this] { return IdleStep(); });
}

void ShowHost::Stop() {
    form_.FormDestroy();
}

} // namespace pyrelume
