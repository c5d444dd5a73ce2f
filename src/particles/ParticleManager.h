// ParticleManager: the front of the particle engine.
//
// Loads every effect template (".pss" record) of the archive once, launches running
// effects from templates at screen positions, advances them all on every tick and frees
// those that have finished, and draws them all on every frame. At most MaxEffects run
// at once, in a fixed table whose order is the order of drawing; removal moves the last
// effect into the gap, so nothing is shifted. Every effect may hold EffectCapacity
// particles alive, but its pool's storage is sized by what its settings can hold alive
// at the show's tick (PoolReserve); a finished effect goes, pool and all, onto a list of
// spares that later launches take from, so once the show has run through its largest
// volleys, launching allocates nothing and the memory of the pools stays flat. So that
// any spare serves any template, a pool holds at least what the largest template needs. Ticks
// and frames allocate nothing.
//
// The manager owns its running effects and its templates; it owns neither the canvas
// nor the picture it hands to the effects.
// Relies on: ParticleSystem, EffectSettings, Archive (record table and record loading),
// ParticleCanvas (through ParticleSystem::Draw; the show hands the sprite canvas in
// that shape).
#pragma once

#include "particles/EffectSettings.h"
#include "particles/ParticleSystem.h"
#include "particles/SplitWork.h"
#include "base/Vectors.h"

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pyrelume {

class Archive;
class Image;
class ParticleCanvas;

class ParticleManager {
public:
    static constexpr int MaxEffects = 100;      // most effects that run at once
    static constexpr int EffectCapacity = 5000; // particle pool of every launched effect
    static constexpr std::size_t MaxTemplateNameLength = 255;
    // The tick the show advances its effects by; pools are sized for it. A caller with
    // longer ticks may see a pool grow (an allocation in that tick), never a change in
    // what is born.
    static constexpr float ShowTickSeconds = 0.02f;

    ParticleManager();
    // Frees every running effect, in table order.
    ~ParticleManager();
    ParticleManager(const ParticleManager&) = delete;
    ParticleManager& operator=(const ParticleManager&) = delete;

    // The canvas every effect draws through and the picture every launched effect
    // draws; neither is owned, either may be none.
    ParticleCanvas* Canvas() const { return canvas_; }
    void SetCanvas(ParticleCanvas* canvas) { canvas_ = canvas; }
    Image* GetImage() const { return image_; }
    void SetImage(Image* image) { image_ = image; }

    // --- Templates ----------------------------------------------------------------
    // Adds a template for every record of the archive's table (as last read) whose
    // name ends in ".pss" exactly, case included; a record that cannot be read becomes
    // an all-zero template. Returns the number of such records. A second call appends
    // them again.
    int LoadTemplates(Archive& archive);
    // Appends a copy of the record under the name, lower-cased (A-Z only) and cut to
    // 255 characters; returns its index.
    int AddTemplate(const EffectSettings& settings, std::string_view name);
    int TemplateCount() const { return static_cast<int>(templates_.size()); }
    // Out of range: nullptr / an empty name. A template may be changed in place; the
    // effects launched from it before keep their own copies.
    const EffectSettings* TemplateAt(int index) const;
    EffectSettings* TemplateAt(int index);
    std::string_view TemplateNameAt(int index) const;
    // True when the record name's extension (from its last dot, with no "\" or ":"
    // after that dot) is ".pss" exactly.
    static bool IsTemplateName(std::string_view name);

    // --- Running effects ----------------------------------------------------------
    // An effect of the template at position, drawing the manager's picture; none for
    // an index out of range or a full table. The effect stays owned by the manager.
    ParticleSystem* Launch(int templateIndex, Point2 position);
    // An effect with its own copy of settings, drawing picture, moved (idle, no
    // trail) to position and started; none when MaxEffects run already.
    ParticleSystem* LaunchSettings(const EffectSettings& settings, Image* picture, Point2 position);
    // Advances every running effect once and frees, in the same pass, each one that
    // has finished (idle and no live particle): the last effect moves into its slot
    // and is advanced next. With a second thread and enough live particles, the
    // particles of different effects move on both threads first, and then the births
    // follow on this thread in that same order, so the random sequences, and with them
    // every result, are those of one thread.
    void Update(float dt);

    // Threads for Update (1, or 2 where the machine has a second core: the default)
    // and the live particles below which one thread serves (handing work over costs
    // more than it saves on a small tick). Starts or ends the helper thread: not in a
    // tick.
    void SetUpdateThreads(int threads, int minParticles = ParallelMinParticles);
    int UpdateThreads() const;
    static constexpr int ParallelMinParticles = 20000;
    // Draws every running effect in table order, later ones over earlier ones; a frame
    // between ticks gives the tick and its fraction of the next one (ParticleSystem::Draw).
    void Draw(int offsetX, int offsetY, float tickSeconds = 0.0f, float fraction = 0.0f) const;
    // The same through any particle canvas (tools and tests).
    void Draw(ParticleCanvas& canvas, int offsetX, int offsetY, float tickSeconds = 0.0f,
              float fraction = 0.0f) const;

    int Count() const { return count_; }
    // Null out of range.
    ParticleSystem* EffectAt(int index) const;

    // --- Pools --------------------------------------------------------------------
    // Entries a pool needs to hold every particle an effect of these settings can have
    // alive at once when advanced by ticks of tickSeconds: the fewer of all it can ever
    // give birth to and what it can give birth to within one life (plus the tick of its
    // birth and one more), with a margin for float rounding; at most EffectCapacity,
    // EffectCapacity when a value is not a number.
    static int PoolReserve(const EffectSettings& settings, float tickSeconds = ShowTickSeconds);
    // Finished effects kept with their pools for later launches.
    int SpareCount() const { return static_cast<int>(spares_.size()); }
    // Particle entries held by the storage of running and spare effects together.
    std::size_t ReservedParticles() const;

private:
    static void MotionStep(void* manager, int index);
    // A spare effect for a pool of reserve entries, or none when there is no spare.
    std::unique_ptr<ParticleSystem> TakeSpare(int reserve);

    ParticleCanvas* canvas_ = nullptr;
    Image* image_ = nullptr;
    int count_ = 0;
    std::array<std::unique_ptr<ParticleSystem>, MaxEffects> effects_;
    // At most MaxEffects - count_ entries; reserved for MaxEffects at construction, so
    // moving a finished effect here never allocates.
    std::vector<std::unique_ptr<ParticleSystem>> spares_;
    std::vector<EffectSettings> templates_;
    std::unique_ptr<SplitWork> work_;
    int parallelMinParticles_ = ParallelMinParticles;
    float motionDt_ = 0.0f; // the tick MotionStep advances by
    std::vector<std::string> templateNames_;
};

} // namespace pyrelume
