// MainForm: start-up order, frame, tick schedule, shutdown and the input rule.
#include "show/MainForm.h"

#include "particles/Random.h"

#include <array>
#include <cstdlib>
#include <utility>

namespace pyrelume {

MainForm::MainForm(platform::Window& window, ShowStage& stage, MessageBoxFn messageBox)
    : window_(window), stage_(stage), messageBox_(std::move(messageBox)) {
    if (!messageBox_) messageBox_ = platform::ShowMessageBox;
    window_.SetCaption("Pyrelume");
    stage_.Connect(this);
}

MainForm::~MainForm() {
    stage_.Connect(nullptr);
}

// ---------------------------------------------------------------------------
// Start-up and shutdown
// ---------------------------------------------------------------------------

void MainForm::FormCreate() {
    window_.SetClientSize(stage_.DeviceWidth(), stage_.DeviceHeight());
    if (!stage_.InitializeDevice()) {
        // The window stays, empty, with the pointer visible and no clock: a key ends it.
        messageBox_("Pyrelume", kDeviceFailedMessage);
        return;
    }
    // Double division, stored as float: the float nearest 1/50, not a float quotient.
    TickTime = static_cast<float>(1.0 / stage_.TimerSpeed());
    stage_.CreateParticleManager();
    stage_.LoadTemplates();
    stage_.ApplyStates();
    SeedRandomInt(stage_.ClockSeed());
    stage_.LoadSounds();
    stage_.EnableTimer(true);
    window_.SetPointerVisible(false);
    AwaitFirstMove = true;
    stage_.PlaySound(0, true);
    running_ = true;
    if (Solo) LaunchSolo();
}

void MainForm::LaunchSolo() {
    stage_.LaunchEffect(Solo->settings, soloPicture_, Solo->point);
}

void MainForm::FormDestroy() {
    stage_.StopAllSounds();
    stage_.FreeParticleManager();
    stage_.FinalizeDevice();
    window_.SetPointerVisible(true);
    running_ = false;
}

void MainForm::DeviceInitialize(bool& success) {
    if (!success) return;
    stage_.LoadPictures();
    // Pictures load with the device and do not change until it is made again: the
    // overlay is looked up here, once, not by name in every frame.
    if (Solo) soloPicture_ = stage_.FindPicture(Solo->picture);
    if (Solo && !Solo->overlayPictures) return;
    palace_ = stage_.FindPicture(kPalacePicture);
    palaceWidth_ = palace_ >= 0 ? stage_.PicturePatternWidth(palace_) : 0;
    logo_ = stage_.FindPicture(kLogoPicture);
}

// ---------------------------------------------------------------------------
// Frame and tick
// ---------------------------------------------------------------------------

void MainForm::TimerTimer() {
    // A frame shows the effects as the last tick left them: with no tick since the last
    // presented frame it would show the same picture again.
    if (!FrameDue()) {
        stage_.ProcessTimer();
        ++skipped_;
        return;
    }
    if (SmoothMotion) {
        // The ticks owed up to now first, so the particles are drawn less than one tick
        // ahead of the state they are worked out from.
        stage_.ProcessTimer();
        pictureChanged_ = false;
        stage_.RenderDevice(0, true);
    } else {
        pictureChanged_ = false;
        stage_.RenderDevice(0, true);
        stage_.ProcessTimer();
    }
    stage_.FlipDevice();
    ++presented_;
}

void MainForm::DeviceRender() {
    stage_.DrawParticles(0.0f, 0.0f);
    // An archive without one of the overlay pictures still shows the fireworks: the
    // missing picture is skipped.
    if (palace_ >= 0) {
        const float x = StageWidth - static_cast<float>(palaceWidth_);
        stage_.DrawPicture(palace_, 0, x, 0.0f, kEffectAlphaBlend);
    }
    if (logo_ >= 0) stage_.DrawPicture(logo_, 0, 0.0f, kLogoTop, kEffectAlphaBlend);
    if (OnDrawOverlay) OnDrawOverlay();
}

void MainForm::TimerProcess() {
    pictureChanged_ = true;
    stage_.UpdateParticles(TickTime);
    if (Solo) {
        // No schedule: not a single draw of the generators beyond the effect's own.
        if (Solo->relaunch && stage_.RunningEffects() == 0) LaunchSolo();
        return;
    }
    ++LaunchTicks;
    // A fresh draw every tick: the chance of a volley grows by a tenth per tick from the
    // 36th on, so one always comes by the 45th.
    const int r = RandomInt(kVolleyWindow);
    if (kFirstVolleyTick - 1 + r >= LaunchTicks) return;
    const int count = RandomInt(kMaxVolley - kMinVolley + 1) + kMinVolley;
    std::array<Point2, kMaxVolley> launches{};
    for (int i = 0; i < count; ++i) {
        // Drawn in this order, one statement each: the schedule of a seeded run depends
        // on it.
        const int x = RandomInt(700) + 100;
        const int y = RandomInt(400) - 50;
        const int t = RandomInt(stage_.TemplateCount());
        // Exact on the 1024-pixel stage: x * 1024 / 1024 is x again.
        const float px = static_cast<float>(x) * StageWidth / kScreenRight;
        launches[static_cast<std::size_t>(i)] = Point2(px, static_cast<float>(y));
        stage_.Launch(t, launches[static_cast<std::size_t>(i)]);
    }
    LaunchTicks = 0;
    if (OnVolley)
        OnVolley(std::span<const Point2>(launches.data(), static_cast<std::size_t>(count)));
}

// ---------------------------------------------------------------------------
// Input
// ---------------------------------------------------------------------------

void MainForm::FormKeyDown(std::uint16_t /*key*/) {
    window_.Close();
}

void MainForm::FormMouseMove(int x, int y) {
    if (AwaitFirstMove) {
        LastMouseX = x;
        LastMouseY = y;
        AwaitFirstMove = false;
    }
    // Measured against the previous event, not the first position: any number of small
    // moves never ends the show, one large one does.
    if (std::abs(LastMouseX - x) > kMouseTolerancePx ||
        std::abs(LastMouseY - y) > kMouseTolerancePx) {
        window_.Close();
    }
    LastMouseX = x;
    LastMouseY = y;
}

void MainForm::HandleEvent(const platform::WindowEvent& event) {
    switch (event.kind) {
    case platform::WindowEvent::Kind::KeyDown:
        FormKeyDown(event.key);
        break;
    case platform::WindowEvent::Kind::MouseMove:
        FormMouseMove(event.x, event.y);
        break;
    case platform::WindowEvent::Kind::CloseRequest:
        window_.Close();
        break;
    case platform::WindowEvent::Kind::MouseDown: // the show ends on keys and moves only
    case platform::WindowEvent::Kind::Resized:
        break; // the stage is the host's business (ShowHost)
    }
}

} // namespace pyrelume
