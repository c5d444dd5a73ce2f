#include "particles/ParticleSystem.h"

#include "archive/Archive.h"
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

// The directions of up to kLanes particles from their reference points, all at once.
// The square root and the two divisions of Direction bound the tick; the packed
// instructions round exactly as the single ones do, so the results are bit for bit
// those of Direction.
constexpr int kLanes = 4;

inline void Directions(const Particle* p, int n, Point2 origin, float* dx, float* dy) {
#if defined(__SSE2__)
    if (n == kLanes) {
        // Built in registers: four single stores read back as one vector would stall.
        const auto vx = [&](int k) { return p[k].Position.x - (origin.x + p[k].SpawnOffset.x); };
        const auto vy = [&](int k) { return p[k].Position.y - (origin.y + p[k].SpawnOffset.y); };
        const __m128 x = _mm_setr_ps(vx(0), vx(1), vx(2), vx(3));
        const __m128 y = _mm_setr_ps(vy(0), vy(1), vy(2), vy(3));
        const __m128 len = _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(x, x), _mm_mul_ps(y, y)));
        // A length of 0 gives the direction (0, 0); a NaN length stays NaN.
        const __m128 nonZero = _mm_cmpneq_ps(len, _mm_setzero_ps());
        _mm_storeu_ps(dx, _mm_and_ps(_mm_div_ps(x, len), nonZero));
        _mm_storeu_ps(dy, _mm_and_ps(_mm_div_ps(y, len), nonZero));
        return;
    }
#endif
    for (int k = 0; k < n; ++k) {
        const Point2 d = Direction(Sub(p[k].Position, Add(origin, p[k].SpawnOffset)));
        dx[k] = d.x;
        dy[k] = d.y;
    }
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
    : particles_(Size(std::min(reserved, capacity))), capacity_(capacity > 0 ? capacity : 0) {
    emitters_.push_back(EmitterOffset{0, 0});
}

void ParticleSystem::Renew(int capacity, int reserved) {
    position_ = Point2();
    heading_ = 0.0f;
    image_ = nullptr;
    capacity_ = capacity > 0 ? capacity : 0;
    // Kept as large as it was: the entries past count_ are never read before a birth
    // writes them, and shrinking would hand memory back only to ask for it again.
    const std::size_t wanted = Size(std::min(reserved, capacity_));
    if (particles_.size() < wanted) particles_.resize(wanted);
    ClearSettings();
    emitters_.clear();
    emitters_.push_back(EmitterOffset{0, 0});
    emitClock_ = -1.0f;
    emitCarry_ = 0.0f;
    prevPosition_ = Point2();
    count_ = 0;
}

void ParticleSystem::GrowStorage(int entries) {
    const int wanted = std::min(capacity_, entries);
    const int size = Reserved();
    if (wanted <= size) return;
    // Half as much again, so a run of births into a too-small pool grows it a few
    // times, not once per birth.
    particles_.resize(Size(std::min(capacity_, std::max(wanted, size + size / 2))));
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
        for (Particle& p : std::span<Particle>(particles_.data(), Size(count_)))
            p.Position = Add(p.Position, delta);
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
    if (emitClock_ >= 0.0f) {
        emitClock_ = emitClock_ + dt;
        if (emitClock_ >= settings_.EmitDuration) emitClock_ = -1.0f;
    }

    AdvanceParticles(dt);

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

void ParticleSystem::AdvanceParticles(float dt) {
    Particle* const pool = particles_.data();
    const Point2 origin = position_;
    const EffectSettings& s = settings_;
    int count = count_;
    int removed = 0;
    int i = 0;
    // Directions of the particles at source indices [batch, batch + kLanes), read
    // before any of them is moved: a particle is only ever copied down over slots
    // already passed, so the batch's sources stay as they were until their turn.
    alignas(16) float dirX[kLanes];
    alignas(16) float dirY[kLanes];
    int batch = 0;
    int batchEnd = 0;
    while (i < count) {
        const int source = i + removed;
        if (source >= batchEnd) {
            batch = source;
            batchEnd = std::min(source + kLanes, count_);
            Directions(pool + batch, batchEnd - batch, origin, dirX, dirY);
        }
        // Close the gaps left by earlier deaths while passing: each live particle is
        // read and written once per tick and the pool stays dense and in birth order.
        if (removed > 0) pool[i] = pool[source];
        Particle& p = pool[i];

        const float oldAge = p.Age;
        p.Age = oldAge + dt;
        // Written so that a NaN life ends the particle instead of keeping it forever.
        if (!(p.Age < p.Life)) {
            --count;
            ++removed;
            continue;
        }
        // The ages on both sides of this tick, compared as stored: true on exactly one
        // tick, whatever the rounding of the age sum.
        const bool switching = oldAge < p.SwitchAge && p.Age >= p.SwitchAge;

        const Point2 d(dirX[source - batch], dirY[source - batch]);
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
            // A second phase too short for its rates to be numbers: the particle
            // holds its values for the moment it has left.
            if (!RatesFinite(p)) {
                p.RotationRate = 0.0f;
                p.SizeRate = 0.0f;
                p.ColorRate = SmoothColor(0.0f);
            }
        }

#if defined(__SSE2__)
        // The four channels at once, with the same roundings and the same clamp: over 255
        // becomes 255, and then anything not >= 0 (a NaN too) becomes 0.
        {
            const __m128 c = _mm_add_ps(_mm_loadu_ps(&p.Color.r),
                                        _mm_mul_ps(_mm_loadu_ps(&p.ColorRate.r), _mm_set1_ps(dt)));
            const __m128 top = _mm_min_ps(_mm_set1_ps(255.0f), c); // NaN passes through
            _mm_storeu_ps(&p.Color.r, _mm_and_ps(top, _mm_cmpge_ps(top, _mm_setzero_ps())));
        }
#else
        p.Color.r = ClampChannel(p.Color.r + p.ColorRate.r * dt);
        p.Color.g = ClampChannel(p.Color.g + p.ColorRate.g * dt);
        p.Color.b = ClampChannel(p.Color.b + p.ColorRate.b * dt);
        p.Color.a = ClampChannel(p.Color.a + p.ColorRate.a * dt);
#endif
        ++i;
    }
    count_ = count;
}

void ParticleSystem::Emit() {
    if (count_ >= capacity_ || emitters_.empty()) return;
    if (count_ >= Reserved()) GrowStorage(count_ + 1);
    const EffectSettings& s = settings_;
    Particle& p = particles_[static_cast<std::size_t>(count_)];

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
    p.Velocity = Point2(std::sin(angle) * speed, std::cos(angle) * speed);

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

    ++count_;
}

} // namespace pyrelume
