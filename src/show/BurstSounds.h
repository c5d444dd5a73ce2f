// BurstSounds: a short pop, thump or crackle as each volley is launched.
//
// The sounds are the archive's wave records whose names begin with "burst-" (the
// content build makes three), loaded with the others by the sound system; the loop
// stays the first sound. For each volley the bursts lowest on the stage are heard, at
// most kMaxPerVolley of them, each at a volume that falls with its height (nearer the
// horizon is nearer the viewer). Burst sounds end before the next volley can start, so
// at most a few ever sound together; the audio library caps the playbacks of each one
// as well.
//
// Which sound a burst gets follows from where it is launched, never from the show's
// random sequence: the volleys of a seeded show are the same with sounds on or off.
// With no audio device (volume 0, or another show owns the sound) the sound system
// plays nothing and so does this.
//
// Relies on SoundSystem and Point2.
#pragma once

#include "base/Vectors.h"
#include "sound/SoundSystem.h"

#include <array>
#include <span>

namespace pyrelume {

class BurstSounds {
public:
    static constexpr const char* kNamePrefix = "burst-";
    static constexpr int kMaxPerVolley = 3;
    static constexpr int kMaxSounds = 8;
    // Volume (of 100) of a burst launched at the top of the launch band and at its foot.
    static constexpr int kHighVolume = 35;
    static constexpr int kLowVolume = 100;
    // The band of stage heights that volleys are launched in (y grows downwards).
    static constexpr float kLaunchTop = -50.0f;
    static constexpr float kLaunchFoot = 350.0f;

    explicit BurstSounds(SoundSystem& sounds) : sounds_(sounds) {}

    // Looks up the burst sounds among those loaded (after the sound system loaded the
    // archive). Returns how many there are.
    int FindSounds();
    int SoundCount() const { return count_; }

    // A volley was launched at these stage points.
    void Volley(std::span<const Point2> launches);

    // The volume of a burst launched at stage height y.
    static int VolumeAt(float y);

private:
    SoundSystem& sounds_;
    std::array<int, kMaxSounds> indices_{};
    int count_ = 0;
};

} // namespace pyrelume
