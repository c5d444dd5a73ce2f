// ShowHost: components, director and frame loop of one running show.
#include "show/ShowHost.h"

#include "platform/Process.h"
#include "platform/Signals.h"
#include "render/Image.h"

#include <algorithm>
#include <cmath>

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
    return show;
}

} // namespace

ShowHost::ShowHost(platform::Window& window, platform::TimeSource& time, GraphicsLayer& graphics,
                   platform::Audio& audio, const FrontendOptions& options)
    : window_(window), time_(time), options_(options),
      components_(graphics, time, audio, MakeShowOptions(options)),
      form_(window, components_, options.messageBox) {
    if (options_.frameCap > 0) components_.Timer.SetMaxFPS(options_.frameCap);
    form_.SkipRepeatedFrames = options_.skipRepeatedFrames;
    if (options_.overlay) {
        // Drawn with the particle sprite, the first picture of the archive.
        form_.OnDrawOverlay = [this] {
            overlay_.Draw(components_.MyCanvas, components_.Images.ImageAt(0));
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

void ShowHost::FitStage() {
    if (options_.letterbox) return;
    int w = 0;
    int h = 0;
    window_.GetClientSize(w, h);
    const int stageWidth = StageWidthFor(w, h, false);
    if (stageWidth == components_.Device.Width()) return;
    // While the device runs this resets it with the new back-buffer size.
    components_.Device.SetWidth(stageWidth);
    form_.StageWidth = static_cast<float>(stageWidth);
}

bool ShowHost::Start() {
    FitStage();
    form_.FormCreate();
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
