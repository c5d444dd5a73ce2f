// EffectWatch: one effect on a stage of its own, run over and over for its author.
//
// The effect runs as the show runs its effects: launched by a particle manager at a
// point of the 1024 x 768 stage, advanced in the show's ticks of 0.02 s, drawn through
// the sprite canvas. When it has ended (no particle left, emission over) it is launched
// again at the same point; a relaunch or a click starts it at once (a click at the
// point under the pointer). A new version of the effect replaces the running one and
// starts at once; a version that was rejected leaves the last good one running and its
// message stands until the next good version.
//
// Simulated time runs at ¼× to 4× of real time (doubling or halving), or stands still
// while paused; real time is turned into whole ticks, so any speed gives the same
// particles as the show, only sooner or later.
//
// The window, the drawing of pictures and the reading of the source are the caller's;
// this class holds no GL and no file and runs in tests as it is.
//
// Relies on: ParticleManager.
#pragma once

#include "particles/EffectSettings.h"
#include "particles/ParticleManager.h"
#include "base/Vectors.h"
#include "show/SpriteCanvasTarget.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace pyrelume {

class Image;
class SpriteCanvas;

class EffectWatch {
public:
    static constexpr float kTickSeconds = ParticleManager::ShowTickSeconds;
    static constexpr int kStageWidth = 1024;
    static constexpr int kStageHeight = 768;
    static constexpr double kMinSpeed = 0.25;
    static constexpr double kMaxSpeed = 4.0;
    // A frame that comes late (a stalled window, a debugger) catches up a second of
    // simulated time at most instead of racing through all the lost time; a slow
    // machine at 4x still keeps pace.
    static constexpr int kMaxTicksPerAdvance = 50;

    // What a key asks of the watch.
    enum class KeyAction { None, Handled, Quit };

    // canvas and sprite are not owned; either may be none (tests).
    EffectWatch(SpriteCanvas* canvas, Image* sprite);

    // A good version of the effect: it replaces what runs and starts at once at the
    // launch point; any standing error is cleared.
    void Accept(const EffectSettings& settings);
    // A rejected version: what runs keeps running; the message stands.
    void Reject(std::string message);
    bool HasEffect() const { return settings_.has_value(); }
    // The message of the last rejected version; empty after a good one.
    const std::string& Error() const { return error_; }

    // Starts the effect again at once, at the launch point or at a point of the stage
    // (which becomes the launch point).
    void Relaunch();
    void LaunchAt(Point2 stagePoint);
    Point2 LaunchPoint() const { return launchPoint_; }

    // Moves the simulation on by realSeconds of real time at the speed.
    void Advance(double realSeconds);
    // Draws the running effects through the canvas.
    void Draw() const;

    // Keys by the window's key codes (SDL's: printable keys are their lower-case
    // character, Escape 27, the keypad's + and - 0x57 and 0x56 in their low 16 bits).
    KeyAction HandleKey(std::uint16_t key);

    bool Paused() const { return paused_; }
    double Speed() const { return speed_; }
    bool BackgroundShown() const { return background_; }
    void SetBackgroundShown(bool shown) { background_ = shown; }

    int LiveParticles() const;
    const ParticleManager& Manager() const { return *manager_; }
    int RunningEffects() const { return manager_->Count(); }
    std::int64_t Ticks() const { return ticks_; }

    // Frames shown, for the frames-per-second figure: measured over a second at least.
    void FramePresented(double nowSeconds);
    int FramesPerSecond() const { return fps_; }
    // The overlay's line: "PARTICLES 812  EFFECTS 1  FPS 60  SPEED 1X", then "PAUSED"
    // while paused.
    std::string StatusLine() const;

    // The stage point under a point of a window of the given size that shows the stage
    // scaled with its aspect kept, centred, with bars.
    static Point2 StagePoint(int windowX, int windowY, int windowWidth, int windowHeight);

private:
    void Launch();

    SpriteCanvas* canvas_;
    // The canvas as the particle manager draws on it; none without a canvas.
    std::optional<SpriteCanvasTarget> target_;
    Image* sprite_;
    std::unique_ptr<ParticleManager> manager_;
    std::optional<EffectSettings> settings_;
    std::string error_;
    Point2 launchPoint_{kStageWidth / 2.0f, kStageHeight / 2.0f};
    double pending_ = 0.0; // simulated seconds not yet run as ticks
    double speed_ = 1.0;
    bool paused_ = false;
    bool background_ = true;
    std::int64_t ticks_ = 0;
    bool fpsStarted_ = false;
    double fpsSince_ = 0.0;
    int fpsFrames_ = 0;
    int fps_ = 0;
};

} // namespace pyrelume
