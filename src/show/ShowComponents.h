// ShowComponents: the seven components of the show's main window with their stored
// settings, and the ShowStage the director drives them through.
//
// Device 1024 x 768 full screen, 32-bit colour first, no vsync; render states with
// filtered textures and no depth buffer; frame clock at 50 ticks and at most 2000 frames
// per second, disabled until start-up enables it; the archive "Brightmoor.bas" in the
// working folder, created empty when missing. The particle manager is made and freed by
// the director through this stage.
//
// Relies on the graphics layer (GL in the program, recording in tests), the platform's
// time source, and the audio seam.
#pragma once

#include "archive/Archive.h"
#include "particles/ParticleManager.h"
#include "platform/Audio.h"
#include "platform/Time.h"
#include "render/DeviceState.h"
#include "render/GraphicsLayer.h"
#include "render/ImageList.h"
#include "render/RenderDevice.h"
#include "render/SpriteCanvas.h"
#include "show/FrameClock.h"
#include "show/ShowStage.h"
#include "show/SpriteCanvasTarget.h"
#include "sound/SoundSystem.h"

#include <memory>
#include <optional>
#include <string>

namespace pyrelume {

struct ShowOptions {
    std::string archiveFileName = "Brightmoor.bas";
    bool windowed = false; // the show is full screen; tools and tests may ask for a window
    // Read the archive only: a missing one fails instead of being written empty.
    bool archiveReadOnly = false;
    // A fixed seed of the integer generator instead of one read from the clock.
    std::optional<std::uint32_t> seed;
    bool vsync = false;
    // The key of the archive's secure records. The show has none (it reads no secure
    // record); a tool that previews a secure picture passes the one it was given.
    std::string archiveKey;
    // Load only this picture record instead of every one (a solo effect without the
    // palace and the logo needs no other).
    std::string onlyPicture;
    // Draw the particles at the clock's fraction of the next tick (the director runs a
    // frame's ticks before drawing it then); otherwise as the last tick left them.
    bool smoothMotion = false;
};

class ShowComponents : public ShowStage {
public:
    // The frame clock's process ticks per second: every effect moves on by 1 / this.
    static constexpr double kTimerSpeed = 50.0;

    // The graphics layer, time source and audio library must outlive the components.
    ShowComponents(GraphicsLayer& graphics, platform::TimeSource& time, platform::Audio& audio,
                   const ShowOptions& options = {});
    ~ShowComponents() override;
    ShowComponents(const ShowComponents&) = delete;
    ShowComponents& operator=(const ShowComponents&) = delete;

    // ShowStage.
    void Connect(ShowEvents* events) override;
    int DeviceWidth() const override;
    int DeviceHeight() const override;
    bool InitializeDevice() override;
    bool RenderDevice(std::uint32_t clearColor, bool clear) override;
    bool FlipDevice() override;
    void FinalizeDevice() override;
    void ApplyStates() override;
    void LoadPictures() override;
    int FindPicture(std::string_view name) const override;
    int PicturePatternWidth(int picture) const override;
    void DrawPicture(int picture, int pattern, float x, float y, std::uint32_t effect) override;
    void CreateParticleManager() override;
    void FreeParticleManager() override;
    int LoadTemplates() override;
    void UpdateParticles(float dt) override;
    void DrawParticles(float offsetX, float offsetY) override;
    int TemplateCount() const override;
    bool Launch(int templateIndex, Point2 position) override;
    bool LaunchEffect(const EffectSettings& settings, int picture, Point2 position) override;
    int RunningEffects() const override;
    bool LoadSounds() override;
    void PlaySound(int index, bool loop) override;
    void StopAllSounds() override;
    double TimerSpeed() const override;
    void EnableTimer(bool enabled) override;
    void ProcessTimer() override;
    std::uint32_t ClockSeed() override;

    // The components, by their names on the main window.
    pyrelume::RenderDevice Device;
    pyrelume::DeviceState DeviceState;
    FrameClock Timer;
    pyrelume::Archive Archive;
    SpriteCanvas MyCanvas;
    ImageList Images;
    // No error handler: the show's sound errors are silent.
    SoundSystem SoundSystem1;

    // The director's particle manager while the show runs; null before start-up and
    // after shutdown.
    const ParticleManager* Particles() const { return particleManager_.get(); }

private:
    platform::TimeSource& time_;
    std::optional<std::uint32_t> seed_;
    std::string onlyPicture_;
    bool smoothMotion_ = false;
    ShowEvents* events_ = nullptr;
    std::unique_ptr<ParticleManager> particleManager_;
    // MyCanvas as the particle engine draws on it.
    SpriteCanvasTarget particleCanvas_{MyCanvas};
};

} // namespace pyrelume
