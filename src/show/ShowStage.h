// ShowStage: what the show's director asks of its seven components.
//
// The director (MainForm) decides what happens and in which order: start-up, the frame,
// the process tick with its launch schedule, shutdown. The components that carry it out
// (device and render states, frame clock, archive, canvas, image list, sound system, and
// the particle manager the director makes) sit behind this one interface, so tests can
// record the director's calls in order and run its schedule without a display, and the
// real program plugs in ShowComponents. Pictures are named by their index in the image
// list; -1 means "no such picture".
//
// Relies on Point2 and the effect settings record. Single-threaded, like the whole show.
#pragma once

#include "base/Vectors.h"
#include "particles/EffectSettings.h"

#include <cstdint>
#include <string_view>

namespace pyrelume {

// The events the components raise back into the director.
class ShowEvents {
public:
    virtual ~ShowEvents() = default;
    // The device exists; success may be set to false to refuse it.
    virtual void DeviceInitialize(bool& success) = 0;
    // Between the beginning and the end of the scene.
    virtual void DeviceRender() = 0;
    // One render frame of the clock.
    virtual void TimerTimer() = 0;
    // One fixed-rate process tick.
    virtual void TimerProcess() = 0;
};

class ShowStage {
public:
    virtual ~ShowStage() = default;

    // Routes the components' events to the director (null disconnects).
    virtual void Connect(ShowEvents* events) = 0;

    // --- Device and render states ---
    virtual int DeviceWidth() const = 0;
    virtual int DeviceHeight() const = 0;
    // Raises DeviceInitialize during the call.
    virtual bool InitializeDevice() = 0;
    // Clear (when asked), begin the scene, DeviceRender, end the scene.
    virtual bool RenderDevice(std::uint32_t clearColor, bool clear) = 0;
    virtual bool FlipDevice() = 0;
    virtual void FinalizeDevice() = 0;
    virtual void ApplyStates() = 0;

    // --- Pictures ---
    // Loads every picture record of the archive into the image list.
    virtual void LoadPictures() = 0;
    // Case-insensitive; -1 when absent.
    virtual int FindPicture(std::string_view name) const = 0;
    virtual int PicturePatternWidth(int picture) const = 0;
    virtual void DrawPicture(int picture, int pattern, float x, float y, std::uint32_t effect) = 0;

    // --- Particle manager ---
    // Makes the manager with the canvas and the first picture as particle sprite.
    virtual void CreateParticleManager() = 0;
    // Frees it with every running effect; nothing when there is none.
    virtual void FreeParticleManager() = 0;
    virtual int LoadTemplates() = 0;
    virtual void UpdateParticles(float dt) = 0;
    virtual void DrawParticles(float offsetX, float offsetY) = 0;
    virtual int TemplateCount() const = 0;
    virtual bool Launch(int templateIndex, Point2 position) = 0;
    // An effect of the given settings (not a template) drawing the picture (-1: none).
    virtual bool LaunchEffect(const EffectSettings& settings, int picture, Point2 position) = 0;
    // Effects running now (the finished ones are gone after the tick they ended in).
    virtual int RunningEffects() const = 0;

    // --- Sound ---
    virtual bool LoadSounds() = 0;
    virtual void PlaySound(int index, bool loop) = 0;
    virtual void StopAllSounds() = 0;

    // --- Frame clock ---
    virtual double TimerSpeed() const = 0;
    virtual void EnableTimer(bool enabled) = 0;
    // Runs the process ticks that are due.
    virtual void ProcessTimer() = 0;
    // A seed from the clock: the low 32 bits of the high-resolution counter, or the
    // millisecond count where there is no such counter.
    virtual std::uint32_t ClockSeed() = 0;
};

} // namespace pyrelume
