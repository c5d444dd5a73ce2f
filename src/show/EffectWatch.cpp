// EffectWatch: launching, ticking, keys and the status line of a watched effect.
#include "show/EffectWatch.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace pyrelume {

namespace {

// Runs one effect in a loop under a particle manager that is thrown away and rebuilt at every
// relaunch. The accepted settings and the launch point outlive the manager, and a restart builds
// the effect anew from them. Real time, scaled by the speed, goes into a store of simulated
// seconds that is spent in whole ticks.
constexpr std::uint16_t kKeyEscape = 27;
constexpr std::uint16_t kKeypadPlus = 0x57;  // SDLK_KP_PLUS, low 16 bits
constexpr std::uint16_t kKeypadMinus = 0x56; // SDLK_KP_MINUS, low 16 bits

} // namespace

EffectWatch::EffectWatch(SpriteCanvas* canvas, Image* sprite)
    : canvas_(canvas), sprite_(sprite), manager_(std::make_unique<ParticleManager>()) {
    // The manager is given a pointer to this member, so the target has to be made first.
    if (canvas_ != nullptr) target_.emplace(*canvas_);
    manager_->SetCanvas(target_ ? &*target_ : nullptr);
    manager_->SetImage(sprite_);
}

void EffectWatch::Accept(const EffectSettings& settings) {
    settings_ = settings;
    error_.clear();
    Relaunch();
}

// settings_ is left alone, so a relaunch after a rejection still starts the last accepted version.
void EffectWatch::Reject(std::string message) {
    error_ = std::move(message);
}

void EffectWatch::Relaunch() {
    // What ran before goes at once: the author sees the effect from its start alone.
    manager_ = std::make_unique<ParticleManager>();
    manager_->SetCanvas(target_ ? &*target_ : nullptr);
    manager_->SetImage(sprite_);
    Launch();
}

void EffectWatch::LaunchAt(Point2 stagePoint) {
    launchPoint_ = stagePoint;
    Relaunch();
}

// Called by Relaunch, and by Advance once the effect has ended. The template is added once per
// manager, so new settings take effect only through Relaunch, which brings an empty one.
void EffectWatch::Launch() {
    if (!settings_) return;
    // A template, as the show launches its effects from the archive's templates.
    if (manager_->TemplateCount() == 0) manager_->AddTemplate(*settings_, "watched.pss");
    manager_->Launch(0, launchPoint_);
}

void EffectWatch::Advance(double realSeconds) {
    // Time that passes while paused is dropped, not saved up for later.
    if (paused_ || realSeconds <= 0.0) return;
    pending_ += realSeconds * speed_;
    int ran = 0;
    // A frame of 0.05 s at normal speed runs two ticks of 0.02 s and leaves 0.01 s for the next.
    while (pending_ >= kTickSeconds) {
        if (ran == kMaxTicksPerAdvance) {
            pending_ = 0.0;
            break;
        }
        pending_ -= kTickSeconds;
        manager_->Update(kTickSeconds);
        ++ticks_;
        ++ran;
        // An ended effect has left the manager's table: the next life starts with the
        // next tick, as a volley's effect starts with the tick after its launch.
        if (manager_->Count() == 0) Launch();
    }
}

void EffectWatch::Draw() const {
    if (canvas_ != nullptr) manager_->Draw(0, 0);
}

EffectWatch::KeyAction EffectWatch::HandleKey(std::uint16_t key) {
    switch (key) {
    case kKeyEscape:
    case 'q':
        return KeyAction::Quit;
    case ' ':
        Relaunch();
        return KeyAction::Handled;
    case 'p':
        paused_ = !paused_;
        return KeyAction::Handled;
    case 'b':
        background_ = !background_;
        return KeyAction::Handled;
    case '+':
    case '=': // + without shift on most layouts
    case kKeypadPlus:
        // Doubling and halving from 1 between 0.25 and 4 gives just the five speeds that
        // StatusLine has labels for.
        speed_ = std::min(speed_ * 2.0, kMaxSpeed);
        return KeyAction::Handled;
    case '-':
    case kKeypadMinus:
        speed_ = std::max(speed_ / 2.0, kMinSpeed);
        return KeyAction::Handled;
    default:
        return KeyAction::None;
    }
}

int EffectWatch::LiveParticles() const {
    int live = 0;
    for (int i = 0; i < manager_->Count(); ++i)
        live += manager_->EffectAt(i)->Count();
    return live;
}

void EffectWatch::FramePresented(double nowSeconds) {
    // The first frame only starts the clock, so each frame counted later stands for one full
    // interval.
    if (!fpsStarted_) {
        fpsStarted_ = true;
        fpsSince_ = nowSeconds;
        fpsFrames_ = 0;
        return;
    }
    ++fpsFrames_;
    const double span = nowSeconds - fpsSince_;
    if (span < 1.0) return;
    // Adding 0.5 rounds to the nearest whole number: 90 frames over 1.5 s give 60.
    fps_ = static_cast<int>(fpsFrames_ / span + 0.5);
    fpsSince_ = nowSeconds;
    fpsFrames_ = 0;
}

std::string EffectWatch::StatusLine() const {
    const char* speed = speed_ >= 4.0   ? "4X"
                        : speed_ >= 2.0 ? "2X"
                        : speed_ >= 1.0 ? "1X"
                        : speed_ >= 0.5 ? "1/2X"
                                        : "1/4X";
    char line[96];
    std::snprintf(line, sizeof line, "PARTICLES %d  EFFECTS %d  FPS %d  SPEED %s%s",
                  LiveParticles(), RunningEffects(), fps_, speed, paused_ ? "  PAUSED" : "");
    return line;
}

Point2 EffectWatch::StagePoint(int windowX, int windowY, int windowWidth, int windowHeight) {
    if (windowWidth <= 0 || windowHeight <= 0) return Point2(0.0f, 0.0f);
    // The smaller ratio fits the whole stage: a 1920 x 1080 window gives 1.40625, so the stage is
    // 1440 wide with bars of 240 at the sides, and window point (960, 540) becomes (512, 384).
    const double scale = std::min(static_cast<double>(windowWidth) / kStageWidth,
                                  static_cast<double>(windowHeight) / kStageHeight);
    const double barX = (windowWidth - kStageWidth * scale) / 2.0;
    const double barY = (windowHeight - kStageHeight * scale) / 2.0;
    const double x = (windowX - barX) / scale;
    const double y = (windowY - barY) / scale;
    // A point on a bar lies outside the stage, so it moves to the nearest edge.
    return Point2(static_cast<float>(std::clamp(x, 0.0, kStageWidth - 1.0)),
                  static_cast<float>(std::clamp(y, 0.0, kStageHeight - 1.0)));
}

} // namespace pyrelume
