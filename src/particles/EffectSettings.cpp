#include "particles/EffectSettings.h"

#include <algorithm>
#include <cstring>

namespace pyrelume {

namespace {

// Every field is a 32-bit word except the two flag bytes with their padding and the
// reserved word; those three words are bytes as they stand and need no reordering.
bool IsByteRun(std::size_t offset) {
    return offset == 8 || offset == 40 || offset == 132;
}

} // namespace

EffectSettings DecodeEffectSettings(std::span<const std::uint8_t> bytes) {
    EffectSettingsBytes raw{};
    std::copy_n(bytes.begin(), std::min(bytes.size(), raw.size()), raw.begin());

    EffectSettings settings;
    auto* out = reinterpret_cast<unsigned char*>(&settings);
    for (std::size_t offset = 0; offset < EffectSettingsSize; offset += 4) {
        if (IsByteRun(offset)) {
            std::memcpy(out + offset, raw.data() + offset, 4);
            continue;
        }
        // A float's bits go through the same integer as the integers' bits: floats
        // and integers share their byte order on every host we build for.
        const std::uint32_t word =
            std::uint32_t{raw[offset]} | (std::uint32_t{raw[offset + 1]} << 8) |
            (std::uint32_t{raw[offset + 2]} << 16) | (std::uint32_t{raw[offset + 3]} << 24);
        std::memcpy(out + offset, &word, 4);
    }
    return settings;
}

EffectSettingsBytes EncodeEffectSettings(const EffectSettings& settings) {
    EffectSettingsBytes raw{};
    const auto* in = reinterpret_cast<const unsigned char*>(&settings);
    for (std::size_t offset = 0; offset < EffectSettingsSize; offset += 4) {
        if (IsByteRun(offset)) {
            std::memcpy(raw.data() + offset, in + offset, 4);
            continue;
        }
        std::uint32_t word;
        std::memcpy(&word, in + offset, 4);
        raw[offset] = static_cast<std::uint8_t>(word);
        raw[offset + 1] = static_cast<std::uint8_t>(word >> 8);
        raw[offset + 2] = static_cast<std::uint8_t>(word >> 16);
        raw[offset + 3] = static_cast<std::uint8_t>(word >> 24);
    }
    return raw;
}

} // namespace pyrelume
