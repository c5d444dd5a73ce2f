#include "particles/ParticleSystem.h"

#include "base/SinCos.h"

#include "archive/Archive.h"
#include "base/Lanes.h"
#include "particles/Random.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <immintrin.h>
#endif
#include <istream>
#include <sstream>

namespace pyrelume {

namespace {

// The same rules as Normalize and ClampColor, inlined for the per-particle pass.
inline Point2 Direction(Point2 v) {
    const float len = std::sqrt(v.x * v.x + v.y * v.y);
    if (len == 0.0f) return {0.0f, 0.0f};
    return {v.x / len, v.y / len};
}

// Several particles at once. The vector operations round exactly as the single ones do
// (IEEE add, multiply, divide and square root, no fused multiply-add), so a particle
// advanced in a group ends bit for bit where AdvanceOne would put it.
inline FloatLanes SquareRoot(FloatLanes v) {
#if defined(__SSE2__)
    return reinterpret_cast<FloatLanes>(_mm_sqrt_ps(reinterpret_cast<__m128>(v)));
#else
    return FloatLanes{std::sqrt(v[0]), std::sqrt(v[1]), std::sqrt(v[2]), std::sqrt(v[3])};
#endif
}
inline bool AnyLane(IntLanes m) {
    return (m[0] | m[1] | m[2] | m[3]) != 0;
}

// The tick also has an eight-lane form, compiled for AVX2 and chosen at run time (see
// Lanes.h). Its eight-lane values are only ever passed between functions inlined into that
// form, so the warning that such values change the calling convention without AVX does not
// apply (the build turns it off for this file). The square root has no eight-lane form
// outside AVX code, so it takes two fours.
inline FloatLanes8 SquareRoot(FloatLanes8 v) {
    FloatLanes half[2];
    std::memcpy(half, &v, sizeof v);
    half[0] = SquareRoot(half[0]);
    half[1] = SquareRoot(half[1]);
    std::memcpy(&v, half, sizeof v);
    return v;
}
inline bool AnyLane(IntLanes8 m) {
    IntLanes half[2];
    std::memcpy(half, &m, sizeof m);
    return AnyLane(half[0] | half[1]);
}

// True when the rates a birth gave the particle are all numbers: a rate over a
// phase of length 0 (or one so short the quotient overflows) is not.
bool RatesFinite(const Particle& p) {
    return std::isfinite(p.SizeRate) && std::isfinite(p.RotationRate) &&
           std::isfinite(p.ColorRate.r) && std::isfinite(p.ColorRate.g) &&
           std::isfinite(p.ColorRate.b) && std::isfinite(p.ColorRate.a);
}

inline float ClampChannel(float v) {
    if (!(v >= 0.0f)) return 0.0f;
    return v > 255.0f ? 255.0f : v;
}

} // namespace

// ---------------------------------------------------------------------------------
// Construction and settings
// ---------------------------------------------------------------------------------

ParticleSystem::ParticleSystem(int capacity) : ParticleSystem(capacity, capacity) {}

ParticleSystem::ParticleSystem(int capacity, int reserved)
    : capacity_(capacity > 0 ? capacity : 0) {
    ResizeStorage(static_cast<int>(Size(std::min(reserved, capacity_))));
    emitters_.push_back(EmitterOffset{0, 0});
}

void ParticleSystem::Renew(int capacity, int reserved) {
    position_ = Point2();
    heading_ = 0.0f;
    image_ = nullptr;
    capacity_ = capacity > 0 ? capacity : 0;
    count_ = 0;
    // Kept as large as it was: the entries past count_ are never read before a birth
    // writes them, and shrinking would hand memory back only to ask for it again.
    const int wanted = static_cast<int>(Size(std::min(reserved, capacity_)));
    if (reserved_ < wanted) ResizeStorage(wanted);
    ClearSettings();
    emitters_.clear();
    emitters_.push_back(EmitterOffset{0, 0});
    emitClock_ = -1.0f;
    emitCarry_ = 0.0f;
    prevPosition_ = Point2();
}

void ParticleSystem::GrowStorage(int entries) {
    const int wanted = std::min(capacity_, entries);
    const int size = Reserved();
    if (wanted <= size) return;
    // Half as much again, so a run of births into a too-small pool grows it a few
    // times, not once per birth.
    ResizeStorage(std::min(capacity_, std::max(wanted, size + size / 2)));
}

void ParticleSystem::ResizeStorage(int entries) {
    // The first column starts on a cache line and each next one a whole number of lines
    // later, so a group of eight never straddles two lines.
    constexpr std::size_t kLineFloats = 64 / sizeof(float);
    const std::size_t stride = (Size(entries) + kLineFloats - 1) / kLineFloats * kLineFloats;
    std::vector<float> storage(stride * pcCount + kLineFloats - 1);
    const auto address = reinterpret_cast<std::uintptr_t>(storage.data());
    float* const columns = storage.data() + (-address % 64) / sizeof(float);
    const std::size_t live = Size(std::min(count_, entries));
    for (int c = 0; c < pcCount; ++c)
        std::copy_n(columns_ + c * stride_, live, columns + c * stride);
    // Moving the vector keeps its buffer, and with it the columns.
    storage_ = std::move(storage);
    columns_ = columns;
    stride_ = stride;
    reserved_ = entries;
}

Particle ParticleSystem::Load(int index) const {
    return Particles()[Size(index)];
}

void ParticleSystem::Store(int index, const Particle& p) {
    float values[pcCount];
    std::memcpy(values, &p, sizeof values);
    float* at = columns_ + index;
    for (int c = 0; c < pcCount; ++c)
        at[c * stride_] = values[c];
}

Particle ParticleView::operator[](std::size_t index) const {
    float values[pcCount];
    for (int c = 0; c < pcCount; ++c)
        values[c] = columns_[c * stride_ + index];
    Particle p;
    std::memcpy(&p, values, sizeof p);
    return p;
}

void ParticleSystem::ClearSettings() {
    settings_ = EffectSettings{};
}

bool ParticleSystem::SetSettings(const EffectSettings& settings) {
    // Byte for byte, so reserved bytes and every float's bits arrive unchanged.
    std::memcpy(static_cast<void*>(&settings_), &settings, sizeof settings_);
    return true;
}

bool ParticleSystem::LoadFromStream(std::istream* stream) {
    if (stream == nullptr) return false;
    stream->clear();
    stream->seekg(0);
    EffectSettingsBytes raw{};
    stream->read(reinterpret_cast<char*>(raw.data()), static_cast<std::streamsize>(raw.size()));
    const std::streamsize got = stream->gcount();
    if (got <= 0) return false;
    // A payload shorter than the record leaves the rest zero rather than keeping
    // whatever an earlier record put there; a longer one counts with its first 136 bytes.
    settings_ = DecodeEffectSettings(std::span(raw.data(), static_cast<std::size_t>(got)));
    return true;
}

bool ParticleSystem::LoadSettingsRecord(Archive& archive, std::string_view name) {
    std::stringstream stream(std::ios::in | std::ios::out | std::ios::binary);
    if (!archive.LoadRecordToStream(name, stream)) return false;
    return LoadFromStream(&stream);
}

// ---------------------------------------------------------------------------------
// Emitters
// ---------------------------------------------------------------------------------

int ParticleSystem::AddEmitter(EmitterOffset offset) {
    emitters_.push_back(offset);
    return static_cast<int>(emitters_.size()) - 1;
}

void ParticleSystem::AddEmitters(std::span<const EmitterOffset> offsets) {
    emitters_.insert(emitters_.end(), offsets.begin(), offsets.end());
}

void ParticleSystem::ClearEmitters() {
    emitters_.clear();
}

// ---------------------------------------------------------------------------------
// Emission state and movement
// ---------------------------------------------------------------------------------

void ParticleSystem::Start() {
    if (emitters_.empty()) return;
    emitClock_ = settings_.EmitDuration > 0.0f ? 0.0f : -1.0f;
}

void ParticleSystem::Stop(bool dropParticles) {
    emitClock_ = -1.0f;
    if (dropParticles) count_ = 0;
}

void ParticleSystem::Move(Point2 delta, bool moveParticles) {
    if (moveParticles) {
        float* x = ColumnData(pcX);
        float* y = ColumnData(pcY);
        for (int i = 0; i < count_; ++i) {
            x[i] = x[i] + delta.x;
            y[i] = y[i] + delta.y;
        }
        prevPosition_ = Add(prevPosition_, delta);
    } else if (Emitting()) {
        // The next births spread along the line from here to the new position.
        prevPosition_ = position_;
    } else {
        prevPosition_ = Add(position_, delta);
    }
    position_ = Add(position_, delta);
}

void ParticleSystem::MoveTo(Point2 position, bool moveParticles) {
    Move(Sub(position, position_), moveParticles);
}

// ---------------------------------------------------------------------------------
// Simulation
// ---------------------------------------------------------------------------------

void ParticleSystem::Update(float dt) {
    UpdateMotion(dt);
    UpdateBirths(dt);
}

void ParticleSystem::UpdateMotion(float dt) {
    if (emitClock_ >= 0.0f) {
        emitClock_ = emitClock_ + dt;
        if (emitClock_ >= settings_.EmitDuration) emitClock_ = -1.0f;
    }
    AdvanceParticles(dt);
}

void ParticleSystem::UpdateBirths(float dt) {
    if (emitClock_ >= 0.0f) {
        const float acc = static_cast<float>(settings_.EmitRate) * dt + emitCarry_;
        const float n = std::nearbyint(acc); // half to even
        emitCarry_ = acc - n;
        // Births that find no room are dropped, not owed to a later tick. n stays a
        // float until it is known to fit the room left, so a huge rate or dt cannot
        // overflow the conversion.
        const int room = capacity_ - count_;
        const int births =
            n > 0.0f ? (n >= static_cast<float>(room) ? room : static_cast<int>(n)) : 0;
        if (count_ + births > Reserved()) GrowStorage(count_ + births);
        for (int i = 0; i < births; ++i)
            Emit();
    }

    prevPosition_ = position_;
}

template <class Lanes>
inline __attribute__((always_inline)) bool ParticleSystem::AdvanceGroup(float dt, Point2 origin,
                                                                        int source, int target) {
    const auto in = [&](int c) { return LoadLanes<Lanes>(ColumnData(c) + source); };
    const auto out = [&](int c, Lanes v) { StoreLanes(ColumnData(c) + target, v); };
    const Lanes step = Lanes{} + dt;
    const Lanes zero = Lanes{};
    const Lanes accelStep = Lanes{} + AccelScale;
    const Lanes top = Lanes{} + 255.0f;

    const Lanes oldAge = in(pcAge);
    const Lanes age = oldAge + step;
    const Lanes switchAge = in(pcSwitchAge);
    if (AnyLane(~(age < in(pcLife)) | ((oldAge < switchAge) & (age >= switchAge)))) return false;

    // The direction from the reference point (where the effect is now, less the
    // offset it had from the particle at birth); a length of 0 gives (0, 0).
    Lanes x = in(pcX);
    Lanes y = in(pcY);
    const Lanes vx = x - ((Lanes{} + origin.x) + in(pcSpawnX));
    const Lanes vy = y - ((Lanes{} + origin.y) + in(pcSpawnY));
    const Lanes len = SquareRoot(vx * vx + vy * vy);
    const auto nonZero = len != zero;
    const Lanes dx = nonZero ? vx / len : zero;
    const Lanes dy = nonZero ? vy / len : zero;

    const Lanes radial = in(pcRadialAccel);
    const Lanes tangent = in(pcTangentAccel);
    const Lanes ax = dx * radial + -dy * tangent;
    const Lanes ay = dy * radial + dx * tangent;
    Lanes velX = in(pcVelocityX);
    Lanes velY = in(pcVelocityY);
    velX = velX + (ax * accelStep) * step;
    velY = velY + (ay * accelStep) * step;
    velY = velY + in(pcWeight)*accelStep * step;
    x = x + velX * step;
    y = y + velY * step;

    out(pcX, x);
    out(pcY, y);
    out(pcVelocityX, velX);
    out(pcVelocityY, velY);
    out(pcAge, age);
    out(pcRotation, in(pcRotation) + in(pcRotationRate)*step);
    out(pcSize, in(pcSize) + in(pcSizeRate)*step);
    out(pcPattern, in(pcPattern) + in(pcPatternRate)*step);
    // Each channel clamped as ClampChannel does: over 255 becomes 255, and then
    // anything not >= 0 (a NaN too) becomes 0.
    for (int c = 0; c < 4; ++c) {
        const Lanes sum = in(pcRed + c) + in(pcRedRate + c) * step;
        const Lanes high = sum > top ? top : sum;
        out(pcRed + c, high >= zero ? high : zero);
    }
    // The columns the tick only reads move down only when a death opened a gap; last,
    // because the gap may be narrower than the group and the stores overlap its reads.
    if (target != source) {
        for (const int c : {pcPatternRate, pcSpawnX, pcSpawnY, pcWeight, pcRadialAccel,
                            pcTangentAccel, pcRotationRate, pcSizeRate, pcRedRate, pcGreenRate,
                            pcBlueRate, pcAlphaRate, pcSwitchAge, pcLife})
            out(c, in(c));
    }
    return true;
}

template <class Lanes>
inline __attribute__((always_inline)) void ParticleSystem::AdvanceGroups(float dt, int& source,
                                                                         int& target) {
    constexpr int kWidth = static_cast<int>(sizeof(Lanes) / sizeof(float));
    // Read once: the pass's stores go through float pointers, which could alias it.
    const Point2 origin = position_;
    while (source + kWidth <= count_) {
        if (AdvanceGroup<Lanes>(dt, origin, source, target)) {
            source += kWidth;
            target += kWidth;
            continue;
        }
        // A death or a phase switch among them: each is rare on any tick. Eight go on in
        // fours, so one event slows only its own four; four go one at a time, and the
        // one-at-a-time path handles both.
        if constexpr (kWidth > 4) {
            for (int four = 0; four < kWidth; four += 4) {
                if (AdvanceGroup<FloatLanes>(dt, origin, source, target)) {
                    source += 4;
                    target += 4;
                    continue;
                }
                for (int k = 0; k < 4; ++k, ++source)
                    if (AdvanceOne(source, target, dt)) ++target;
            }
        } else {
            for (int k = 0; k < kWidth; ++k, ++source)
                if (AdvanceOne(source, target, dt)) ++target;
        }
    }
}

void ParticleSystem::AdvanceParticles(float dt) {
    // Deaths leave gaps that the pass closes while it goes: live particles are written
    // to `target`, never beyond the entry being read, so the pool stays dense and in
    // birth order and each particle is read and written once per tick.
    int target = 0;
    int source = 0;
#if defined(PYRELUME_WIDE_LANES)
    if (WideLanes()) AdvanceGroupsWide(dt, source, target);
#endif
    AdvanceGroups<FloatLanes>(dt, source, target);
    for (; source < count_; ++source)
        if (AdvanceOne(source, target, dt)) ++target;
    count_ = target;
}

#if defined(PYRELUME_WIDE_LANES)
// The same pass compiled for AVX2, eight at a time; called only where the processor has it.
__attribute__((target("avx2"))) void ParticleSystem::AdvanceGroupsWide(float dt, int& source,
                                                                       int& target) {
    AdvanceGroups<FloatLanes8>(dt, source, target);
}
#endif

bool ParticleSystem::AdvanceOne(int source, int target, float dt) {
    Particle p = Load(source);
    const EffectSettings& s = settings_;
    const float oldAge = p.Age;
    p.Age = oldAge + dt;
    // Written so that a NaN life ends the particle instead of keeping it forever.
    if (!(p.Age < p.Life)) return false;
    // The ages on both sides of this tick, compared as stored: true on exactly one
    // tick, whatever the rounding of the age sum.
    const bool switching = oldAge < p.SwitchAge && p.Age >= p.SwitchAge;

    const Point2 d = Direction(Sub(p.Position, Add(position_, p.SpawnOffset)));
    const float ax = d.x * p.RadialAccel + -d.y * p.TangentAccel;
    const float ay = d.y * p.RadialAccel + d.x * p.TangentAccel;
    p.Velocity.x = p.Velocity.x + (ax * AccelScale) * dt;
    p.Velocity.y = p.Velocity.y + (ay * AccelScale) * dt;
    p.Velocity.y = p.Velocity.y + p.Weight * AccelScale * dt;
    p.Position.x = p.Position.x + p.Velocity.x * dt;
    p.Position.y = p.Position.y + p.Velocity.y * dt;

    p.Rotation = p.Rotation + p.RotationRate * dt;
    p.Size = p.Size + p.SizeRate * dt;
    p.Pattern = p.Pattern + p.PatternRate * dt;

    if (switching) {
        // The second phase starts from the size and rotation just advanced and the
        // colour not yet advanced; its length runs from the switch age.
        const float rest = p.Life - p.SwitchAge;
        p.RotationRate = (s.RotationEnd - p.Rotation) / rest;
        p.SizeRate = (s.SizeEnd - p.Size) / rest;
        p.ColorRate = ColorStep(p.Color, s.ColorEnd, rest);
        // A second phase too short for its rates to be numbers: the particle holds
        // its values for the moment it has left.
        if (!RatesFinite(p)) {
            p.RotationRate = 0.0f;
            p.SizeRate = 0.0f;
            p.ColorRate = SmoothColor(0.0f);
        }
    }

    p.Color.r = ClampChannel(p.Color.r + p.ColorRate.r * dt);
    p.Color.g = ClampChannel(p.Color.g + p.ColorRate.g * dt);
    p.Color.b = ClampChannel(p.Color.b + p.ColorRate.b * dt);
    p.Color.a = ClampChannel(p.Color.a + p.ColorRate.a * dt);
    Store(target, p);
    return true;
}

void ParticleSystem::Emit() {
    if (count_ >= capacity_ || emitters_.empty()) return;
    if (count_ >= Reserved()) GrowStorage(count_ + 1);
    const EffectSettings& s = settings_;
    Particle p;

    // The order of the random draws below is part of the effect's look: the same
    // settings give the same particles in every run.
    p.Age = 0.0f;
    p.Life = RandomFloat(s.LifeMin, s.LifeMax);
    p.SwitchAge = p.Life * s.MiddleTime;

    // A particle born while the effect moves lands anywhere on the stretch that the
    // effect covered since the last tick.
    const float t = RandomFloat(0.0f, 1.0f);
    const Point2 base = Add(prevPosition_, Mul(Sub(position_, prevPosition_), Point2(t)));
    const EmitterOffset& offset =
        emitters_[static_cast<std::size_t>(RandomInt(static_cast<int>(emitters_.size())))];
    p.Position = Add(base, Point2(static_cast<float>(offset.x), static_cast<float>(offset.y)));
    p.SpawnOffset = Sub(position_, p.Position);

    // Angle 0 points down the screen, pi/2 to the right.
    float angle = s.Direction + RandomFloat(0.0f, s.Spread) - s.Spread / 2.0f;
    if (s.AlignToMotionOn())
        angle = angle + Angle(Point2(0.0f, 0.0f), Sub(prevPosition_, position_));
    const float speed = RandomFloat(s.SpeedMin, s.SpeedMax);
    // Our own sine and cosine, not the C library's: each library rounds its sinf a little
    // differently, and one seed must give the same sparks on every system.
    float sine = 0.0f;
    float cosine = 0.0f;
    SinCos(angle, sine, cosine);
    p.Velocity = Point2(sine * speed, cosine * speed);

    p.Weight = RandomFloat(s.WeightMin, s.WeightMax);
    p.RadialAccel = RandomFloat(s.RadialAccelMin, s.RadialAccelMax);
    p.TangentAccel = RandomFloat(s.TangentAccelMin, s.TangentAccelMax);

    p.Size = RandomFloat(s.SizeStart, s.SizeStart + (s.SizeMiddle - s.SizeStart) * s.SizeVariation);
    p.Rotation =
        RandomFloat(s.RotationStart,
                    s.RotationStart + (s.RotationMiddle - s.RotationStart) * s.RotationVariation);

    p.Pattern = static_cast<float>(s.FirstPattern);
    p.PatternRate = 0.0f;
    if (s.LastPattern >= 0 && s.LastPattern != s.FirstPattern) {
        // A life of 0 (or one so short the rate overflows) would make this rate
        // infinite; such a particle dies on its first tick before the rate is ever
        // applied, so 0 serves and keeps the pattern a number.
        const float rate = (static_cast<float>(s.LastPattern) - p.Pattern) / p.Life;
        if (std::isfinite(rate)) p.PatternRate = rate;
    }

    const SmoothColor start = UnpackColor(s.ColorStart);
    const SmoothColor middle = UnpackColor(s.ColorMiddle);
    const float u = RandomFloat(0.0f, s.ColorVariation);
    const float v = RandomFloat(0.0f, s.AlphaVariation);
    p.Color =
        MakeColor(start.r + u * (middle.r - start.r), start.g + u * (middle.g - start.g),
                  start.b + u * (middle.b - start.b), start.a + v * (middle.a - start.a), true);

    p.SizeRate = (s.SizeMiddle - p.Size) / p.SwitchAge;
    p.RotationRate = (s.RotationMiddle - p.Rotation) / p.SwitchAge;
    p.ColorRate = ColorStep(p.Color, s.ColorMiddle, p.SwitchAge);
    if (!RatesFinite(p)) {
        // A middle time of 0 leaves no first phase (and the age never passes a switch
        // age of 0); a tiny one leaves a phase too short for its rates to be numbers.
        // Either way the particle takes its second-phase rates at birth and heads for
        // the end values over its whole life.
        p.SizeRate = (s.SizeEnd - p.Size) / p.Life;
        p.RotationRate = (s.RotationEnd - p.Rotation) / p.Life;
        p.ColorRate = ColorStep(p.Color, s.ColorEnd, p.Life);
        if (!RatesFinite(p)) {
            // A life of 0 (or next to it): drawn once with its birth values, removed
            // on the next tick.
            p.SizeRate = 0.0f;
            p.RotationRate = 0.0f;
            p.ColorRate = SmoothColor(0.0f);
        }
    }

    Store(count_, p);
    ++count_;
}

} // namespace pyrelume
