// RecordingStage: a ShowStage that writes down every call the director makes, in order,
// into a shared log (which a test's window can write into as well), and answers with
// values a test sets. Raises the director's events the way the real components do:
// InitializeDevice raises DeviceInitialize, RenderDevice raises DeviceRender and
// ProcessTimer raises TimerProcess `ticksPerProcess` times.
#pragma once

#include "FakeWindow.h"
#include "show/ShowStage.h"

#include <string>
#include <vector>

namespace pyrelume::testing {

// Plays the device, pictures, particles, sounds and timer in one object. Calls leave a text line
// in the shared log, a typed entry with their arguments in one of the vectors, or both, while
// queries answer from public fields that a test can set beforehand. Connect has to come before the
// calls that raise events: without an events pointer they are still logged but raise nothing.
class RecordingStage : public ShowStage {
public:
    struct LaunchCall {
        int templateIndex;
        Point2 position;
    };
    struct EffectLaunch {
        EffectSettings settings;
        int picture;
        Point2 position;
    };
    struct PictureDraw {
        int picture;
        int pattern;
        float x, y;
        std::uint32_t effect;
    };

    // Only a reference is kept, so the log must outlive the stage. Giving the same log to a
    // LoggingWindow puts the calls on both objects into one sequence.
    explicit RecordingStage(std::vector<std::string>& log) : log_(log) {}

    void Connect(ShowEvents* e) override { events = e; }

    int DeviceWidth() const override { return 1024; }
    int DeviceHeight() const override { return 768; }
    bool InitializeDevice() override {
        log_.push_back("InitializeDevice");
        // A device set to fail returns before the event, so the log shows the attempt but
        // DeviceInitialize is not raised.
        if (!deviceWorks) return false;
        bool success = true;
        if (events) events->DeviceInitialize(success);
        return success;
    }
    bool RenderDevice(std::uint32_t clearColor, bool clear) override {
        // The colour is logged in decimal: 0xFF000000 with clear set reads "RenderDevice
        // 4278190080 clear".
        log_.push_back("RenderDevice " + std::to_string(clearColor) + (clear ? " clear" : ""));
        if (events) events->DeviceRender();
        return true;
    }
    bool FlipDevice() override {
        log_.push_back("FlipDevice");
        return true;
    }
    void FinalizeDevice() override { log_.push_back("FinalizeDevice"); }
    void ApplyStates() override { log_.push_back("ApplyStates"); }

    void LoadPictures() override { log_.push_back("LoadPictures"); }
    // The result is the position in pictureNames, so by default "palace.image" gives 1 and an
    // unknown name gives -1. Lookups are counted instead of logged, which lets a test check how
    // often names are searched.
    int FindPicture(std::string_view name) const override {
        ++pictureLookups;
        for (std::size_t i = 0; i < pictureNames.size(); ++i)
            if (pictureNames[i] == name) return static_cast<int>(i);
        return -1;
    }
    // An index outside patternWidths, including the -1 of a failed FindPicture, gives width 0.
    int PicturePatternWidth(int picture) const override {
        return picture >= 0 && picture < static_cast<int>(patternWidths.size())
                   ? patternWidths[picture]
                   : 0;
    }
    void DrawPicture(int picture, int pattern, float x, float y, std::uint32_t effect) override {
        // An index without a name makes at() throw std::out_of_range before the draw is logged or
        // recorded.
        log_.push_back("DrawPicture " + pictureNames.at(picture));
        pictureDraws.push_back({picture, pattern, x, y, effect});
    }

    void CreateParticleManager() override { log_.push_back("CreateParticleManager"); }
    void FreeParticleManager() override { log_.push_back("FreeParticleManager"); }
    int LoadTemplates() override {
        log_.push_back("LoadTemplates");
        return templateCount;
    }
    void UpdateParticles(float dt) override {
        updates.push_back(dt);
        // The step is recorded in updates either way; the log line is optional so that many ticks
        // need not crowd out the other calls.
        if (logTicks) log_.push_back("UpdateParticles");
    }
    void DrawParticles(float, float) override { log_.push_back("DrawParticles"); }
    int TemplateCount() const override { return templateCount; }
    // The call is recorded even when it is refused: with templateCount at 12, index 11 returns
    // true and 12 returns false. Nothing goes into the log.
    bool Launch(int templateIndex, Point2 position) override {
        launches.push_back({templateIndex, position});
        return templateIndex < templateCount;
    }
    bool LaunchEffect(const EffectSettings& settings, int picture, Point2 position) override {
        effectLaunches.push_back({settings, picture, position});
        log_.push_back("LaunchEffect " + std::to_string(picture));
        return true;
    }
    int RunningEffects() const override { return runningEffects; }

    bool LoadSounds() override {
        log_.push_back("LoadSounds");
        return true;
    }
    void PlaySound(int index, bool loop) override {
        log_.push_back("PlaySound " + std::to_string(index) + (loop ? " loop" : ""));
    }
    void StopAllSounds() override { log_.push_back("StopAllSounds"); }

    double TimerSpeed() const override { return 50.0; }
    void EnableTimer(bool enabled) override {
        timerEnabled = enabled;
        log_.push_back(enabled ? "EnableTimer" : "DisableTimer");
    }
    void ProcessTimer() override {
        log_.push_back("ProcessTimer");
        // The pointer is tested before each tick, so the loop also stops if a handler disconnects
        // the events by calling Connect with null.
        for (int i = 0; i < ticksPerProcess && events; ++i)
            events->TimerProcess();
    }
    std::uint32_t ClockSeed() override {
        log_.push_back("ClockSeed");
        return seed;
    }

    // Answers.
    bool deviceWorks = true;
    int templateCount = 12;
    mutable int pictureLookups = 0; // FindPicture calls
    std::vector<std::string> pictureNames{"sparks.image", "palace.image", "qorbix.image"};
    // Matched to pictureNames by index, so "palace.image" at 1 has width 400; change both lists
    // together.
    std::vector<int> patternWidths{32, 400, 160};
    int ticksPerProcess = 0;
    std::uint32_t seed = 1234;
    bool logTicks = false;
    int runningEffects = 0;

    // Observations.
    ShowEvents* events = nullptr;
    bool timerEnabled = false;
    std::vector<LaunchCall> launches;
    std::vector<EffectLaunch> effectLaunches;
    std::vector<PictureDraw> pictureDraws;
    std::vector<float> updates;

private:
    std::vector<std::string>& log_;
};

// A FakeWindow that also writes the calls the director cares about into the shared log.
class LoggingWindow : public FakeWindow {
public:
    explicit LoggingWindow(std::vector<std::string>& log) : log_(log) {}
    void SetClientSize(int w, int h) override {
        // The base call stores the size, so GetClientSize still answers correctly after the logged
        // call.
        FakeWindow::SetClientSize(w, h);
        log_.push_back("SetClientSize " + std::to_string(w) + "x" + std::to_string(h));
    }
    void SetPointerVisible(bool v) override {
        FakeWindow::SetPointerVisible(v);
        log_.push_back(v ? "ShowPointer" : "HidePointer");
    }

private:
    std::vector<std::string>& log_;
};

} // namespace pyrelume::testing
