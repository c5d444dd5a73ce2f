// BurstSounds: launch sounds chosen by place, quieter higher up, a few per volley.
#include "show/BurstSounds.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace pyrelume {

int BurstSounds::FindSounds() {
    count_ = 0;
    for (const auto& sound : sounds_.Sounds()) {
        if (count_ == kMaxSounds) break;
        if (sound->Kind() != skWAV) continue;
        const std::string_view name = sound->Name();
        if (name.size() < std::string_view(kNamePrefix).size()) continue;
        // Record names compare without regard to ASCII case, as everywhere in the archive.
        const bool burst =
            std::equal(name.begin(), name.begin() + std::string_view(kNamePrefix).size(),
                       kNamePrefix, [](char a, char b) {
                           if (a >= 'A' && a <= 'Z') a = char(a - 'A' + 'a');
                           return a == b;
                       });
        if (burst) indices_[std::size_t(count_++)] = sound->Index();
    }
    return count_;
}

int BurstSounds::VolumeAt(float y) {
    const float depth = std::clamp((y - kLaunchTop) / (kLaunchFoot - kLaunchTop), 0.0f, 1.0f);
    return static_cast<int>(std::lround(kHighVolume + (kLowVolume - kHighVolume) * depth));
}

void BurstSounds::Volley(std::span<const Point2> launches) {
    if (count_ == 0 || launches.empty()) return;
    // The lowest bursts first: they are the loudest, and those beyond the cap would
    // barely be heard under them. A volley is a handful of launches: no allocation.
    constexpr std::size_t kMaxLaunches = 16;
    std::array<Point2, kMaxLaunches> order{};
    const std::size_t n = std::min(launches.size(), kMaxLaunches);
    std::copy_n(launches.begin(), n, order.begin());
    std::sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(n),
              [](const Point2& a, const Point2& b) { return a.y > b.y; });
    for (std::size_t i = 0; i < std::min<std::size_t>(n, kMaxPerVolley); ++i) {
        const Point2& p = order[i];
        // The place picks the sound: different bursts of a volley mostly sound different,
        // and the show's random sequence is left alone.
        const auto key = static_cast<unsigned>(std::lround(std::abs(p.x))) * 7u +
                         static_cast<unsigned>(std::lround(std::abs(p.y))) * 13u;
        const int sound = indices_[key % static_cast<unsigned>(count_)];
        sounds_.PlayOnce(sound, VolumeAt(p.y));
    }
}

} // namespace pyrelume
