// ParticleSystem: one running particle effect, with its own copy of an
// EffectSettings record, a fixed pool of particles and a list of emitter offsets.
//
// While it emits, Update gives birth to particles at the settings' rate; every tick it
// moves each live particle under its velocity, gravity and its radial and tangential
// accelerations, and carries size, rotation and colour through two straight phases
// (birth to the middle values, then on to the end values) and the animation pattern
// through one. The live particles are the first Count entries of the pool, oldest
// first. The pool is stored by field (one column per field of Particle), so the tick
// advances several particles per instruction; Particles() reads them back whole.
// Capacity is how many particles may live at once; the storage behind the pool
// may hold fewer entries (Reserved) when the owner knows the effect can never have
// that many alive. It is allocated at construction (or kept by Renew) and grows, up to
// Capacity, only when a birth finds it full, so a reservation that proves too small
// costs an allocation but never changes a birth.
// Relies on: EffectSettings, SceneObject, Vectors, Colors, Random (RandomFloat for
// every quantity of a birth, RandomInt for the emitter choice).
//
// Sections: construction and settings / emitters / emission state and movement /
// simulation (Update, Emit) in ParticleSystem.cpp; drawing (through the ParticleCanvas
// interface, which alone knows what a picture is) in ParticleDrawing.cpp.
#pragma once

#include "base/Colors.h"
#include "particles/EffectSettings.h"
#include "particles/SceneObject.h"
#include "base/Vectors.h"

#include <cstdint>
#include <iosfwd>
#include <iterator>
#include <span>
#include <string_view>
#include <vector>

namespace pyrelume {

class Archive;
class Image;
class ParticleCanvas;

// One particle as a value: 26 words. The pool keeps each of these fields in a column
// of its own (see ParticleColumn); births are built as a Particle and stored by field.
struct Particle {
    float Pattern;      // animation position; the pattern drawn is its integer part
    float PatternRate;  // patterns per second
    Point2 Position;    // pixels
    Point2 SpawnOffset; // the effect's Position minus the particle's at birth
    Point2 Velocity;    // pixels per second
    float Weight;       // gravity factor
    float RadialAccel;  // away from the reference point
    float TangentAccel; // clockwise around the reference point
    float Rotation;     // radians
    float RotationRate; // radians per second
    float Size;         // scale of the picture
    float SizeRate;     // scale per second
    SmoothColor Color;  // channels 0..255
    SmoothColor ColorRate;
    float Age;       // seconds since birth
    float SwitchAge; // age at which the second phase begins
    float Life;      // age at which the particle dies
};
static_assert(sizeof(Particle) == 26 * 4);

// The columns of the pool, one per float of Particle, in the same order.
enum ParticleColumn : int {
    pcPattern,
    pcPatternRate,
    pcX,
    pcY,
    pcSpawnX,
    pcSpawnY,
    pcVelocityX,
    pcVelocityY,
    pcWeight,
    pcRadialAccel,
    pcTangentAccel,
    pcRotation,
    pcRotationRate,
    pcSize,
    pcSizeRate,
    pcRed,
    pcGreen,
    pcBlue,
    pcAlpha,
    pcRedRate,
    pcGreenRate,
    pcBlueRate,
    pcAlphaRate,
    pcAge,
    pcSwitchAge,
    pcLife,
    pcCount
};
static_assert(pcCount * sizeof(float) == sizeof(Particle));

// The live particles of an effect, oldest first, read back as whole Particles (by
// value: the pool holds them by field). Valid until the effect next changes.
class ParticleView {
public:
    class Iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = Particle;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = Particle;

        Iterator() = default;
        Iterator(const ParticleView* view, std::size_t index) : view_(view), index_(index) {}
        Particle operator*() const { return (*view_)[index_]; }
        Iterator& operator++() {
            ++index_;
            return *this;
        }
        Iterator operator++(int) {
            Iterator before = *this;
            ++index_;
            return before;
        }
        friend bool operator==(const Iterator& a, const Iterator& b) {
            return a.index_ == b.index_;
        }

    private:
        const ParticleView* view_ = nullptr;
        std::size_t index_ = 0;
    };

    ParticleView(const float* columns, std::size_t stride, std::size_t count)
        : columns_(columns), stride_(stride), count_(count) {}
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    Particle operator[](std::size_t index) const;
    Iterator begin() const { return {this, 0}; }
    Iterator end() const { return {this, count_}; }

private:
    const float* columns_;
    std::size_t stride_;
    std::size_t count_;
};

// An offset added to the birth point of a particle, in whole pixels.
struct EmitterOffset {
    std::int32_t x = 0;
    std::int32_t y = 0;
};

class ParticleSystem : public SceneObject {
public:
    // Multiplies all three accelerations of a particle (pixels per second squared).
    static constexpr float AccelScale = 10.0f;

    // An idle effect at (0, 0) with a pool of capacity particles, all-zero settings and
    // the single emitter (0, 0). A negative capacity gives an empty pool. The storage
    // holds reserved entries (clamped to 0..capacity; all of them when not given).
    explicit ParticleSystem(int capacity);
    ParticleSystem(int capacity, int reserved);
    ~ParticleSystem() override = default;

    // Makes this effect what ParticleSystem(capacity, reserved) would be, keeping its
    // storage (and so allocating nothing) when that holds reserved entries already:
    // how a finished effect's pool serves the next launch.
    void Renew(int capacity, int reserved);

    // --- Settings -------------------------------------------------------------------
    void ClearSettings();
    // Copies all 136 bytes of the record; always succeeds.
    bool SetSettings(const EffectSettings& settings);
    const EffectSettings& Settings() const { return settings_; }
    // Reads up to 136 bytes from the start of the stream into the settings; a shorter
    // payload leaves the rest of the record zero. False (settings untouched) with no
    // stream or when not one byte could be read.
    bool LoadFromStream(std::istream* stream);
    // The same from the payload of the named archive record; false (settings
    // untouched) when the archive cannot load it.
    bool LoadSettingsRecord(Archive& archive, std::string_view name);

    // The picture every particle is drawn with; not owned, may be none.
    void SetImage(Image* image) { image_ = image; }
    Image* GetImage() const { return image_; }

    // --- Emitters -------------------------------------------------------------------
    int AddEmitter(EmitterOffset offset);
    void AddEmitters(std::span<const EmitterOffset> offsets);
    void ClearEmitters();
    std::span<const EmitterOffset> Emitters() const { return emitters_; }

    // --- Emission state and movement ------------------------------------------------
    // Begins (or restarts) emission when there is an emitter and EmitDuration > 0;
    // with no emitter nothing changes, with EmitDuration <= 0 the effect goes idle.
    void Start();
    // Ends emission; with dropParticles also removes every live particle at once.
    void Stop(bool dropParticles);
    bool Emitting() const { return emitClock_ >= 0.0f; }

    // Moves the effect. With moveParticles the whole cloud moves rigidly with it;
    // otherwise an emitting effect spreads its next births along the path of the move,
    // and an idle one jumps and leaves no trail.
    void Move(Point2 delta, bool moveParticles);
    void MoveTo(Point2 position, bool moveParticles);

    // --- Simulation -----------------------------------------------------------------
    // Advances the emission clock, every live particle (removing the dead, keeping
    // birth order), then gives birth to this tick's particles.
    void Update(float dt) override;
    // Update in its two halves, for callers that advance many effects at once:
    // UpdateMotion (the emission clock and every live particle) touches nothing but
    // this effect and draws no random number, so the motions of different effects may
    // run on different threads; UpdateBirths (this tick's births, which draw from the
    // program-wide random sequences) must then follow, one effect at a time, in the
    // order the effects would have been updated. Update(dt) is UpdateMotion(dt) and
    // then UpdateBirths(dt).
    void UpdateMotion(float dt);
    void UpdateBirths(float dt);
    // Gives birth to one particle after the last live one; nothing when the pool is
    // full or there is no emitter. Draws eleven RandomFloat values and one RandomInt.
    void Emit();

    // --- State, read-only -----------------------------------------------------------
    int Count() const { return count_; }
    int Capacity() const { return capacity_; }
    // Entries the storage holds now: at least Count, at most Capacity (or what the
    // storage held before Renew, when that was more).
    int Reserved() const { return reserved_; }
    // The live particles, oldest first.
    ParticleView Particles() const { return {columns_, stride_, Size(count_)}; }
    // One column of the live particles (Count entries).
    std::span<const float> Column(ParticleColumn column) const {
        return {columns_ + column * stride_, Size(count_)};
    }
    float EmitClock() const { return emitClock_; }
    float EmitCarry() const { return emitCarry_; }
    Point2 PrevPosition() const { return prevPosition_; }

    // --- Drawing --------------------------------------------------------------------
    // Every live particle not clearly off screen becomes one sprite of the picture,
    // oldest first (newest first with ReverseDrawOrder), shifted by the offsets.
    // Nothing is drawn without a canvas or a picture. A frame drawn between ticks gives
    // the length of a tick and how far into the next one it stands (0 <= fraction <= 1):
    // each particle is drawn that part of the way to where the next Update(tickSeconds)
    // would put it under gravity, turned, sized and animated likewise, in the colour the
    // last tick gave it.
    void Draw(ParticleCanvas* canvas, int offsetX, int offsetY, float tickSeconds = 0.0f,
              float fraction = 0.0f) const;
    void Draw(ParticleCanvas& canvas, int offsetX, int offsetY, float tickSeconds = 0.0f,
              float fraction = 0.0f) const;
    // One sprite centred on (x, y), or nothing when there is no picture or the
    // particle lies clearly outside the screen: the test uses half the unscaled
    // pattern size and lets a sprite that just touches an edge through.
    static void DrawParticle(ParticleCanvas& canvas, Image* picture, float x, float y,
                             float rotation, float size, float pattern, PackedColor color,
                             std::uint32_t effect);

private:
    static std::size_t Size(int n) { return n > 0 ? static_cast<std::size_t>(n) : 0u; }
    void AdvanceParticles(float dt);
    // Whole groups of as many particles as Lanes holds, from entry source on (source and
    // target move past them); a group in which one dies or switches phase goes in fours,
    // or one at a time.
    template <class Lanes> void AdvanceGroups(float dt, int& source, int& target);
    // One group, origin being the effect's position; false, having changed nothing, when
    // one of it dies or switches phase.
    template <class Lanes> bool AdvanceGroup(float dt, Point2 origin, int source, int target);
    // AdvanceGroups eight at a time, compiled for AVX2.
    void AdvanceGroupsWide(float dt, int& source, int& target);
    // One particle through one tick, the straightforward way: read from entry source,
    // written to entry target when it lives on. False when it died.
    bool AdvanceOne(int source, int target, float dt);
    float* ColumnData(int column) { return columns_ + column * stride_; }
    Particle Load(int index) const;
    void Store(int index, const Particle& p);
    // Makes the storage hold at least entries particles (at most Capacity); rare: only
    // when a reservation was too small.
    void GrowStorage(int entries);
    // Makes the storage hold exactly entries particles, keeping the live ones.
    void ResizeStorage(int entries);

    Image* image_ = nullptr;
    // pcCount columns of stride_ floats each, from columns_; the first count_ entries of
    // each are live.
    std::vector<float> storage_;
    // The first column inside storage_, on a 64-byte boundary.
    float* columns_ = nullptr;
    std::size_t stride_ = 0;
    int reserved_ = 0;
    int capacity_ = 0;
    EffectSettings settings_;
    std::vector<EmitterOffset> emitters_;
    float emitClock_ = -1.0f; // seconds since Start while emitting, -1 when idle
    float emitCarry_ = 0.0f;  // fraction of a particle left over by the last emission
    Point2 prevPosition_;     // Position at the end of the last Update or as Move set it
    int count_ = 0;
};

} // namespace pyrelume
