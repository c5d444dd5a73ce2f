// EffectSettings: the 136-byte record that describes one particle effect.
//
// The record is a file format: every ".pss" archive record is exactly this record,
// read and copied as raw bytes, little-endian, with no header of its own. In memory
// it is a plain struct whose every field sits at its file offset (checked below), so
// a copy is a copy of all 136 bytes, reserved ones included. Decode/Encode convert
// to and from the file's byte order, so the record reads the same on any host.
// Relies on: nothing but the standard library.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

namespace pyrelume {

inline constexpr std::size_t EffectSettingsSize = 136;

struct EffectSettings {
    std::int32_t FirstPattern = 0;     // pattern index at a particle's birth
    std::int32_t LastPattern = 0;      // pattern at the end of life; < 0 or == First: no animation
    std::uint8_t Reserved8[4] = {};    // carried along, never read
    std::uint32_t Effect = 0;          // draw-effect code handed to the canvas
    std::int32_t EmitRate = 0;         // particles per second while emitting
    float EmitDuration = 0.0f;         // seconds of emission after Start; <= 0: never emits
    float LifeMin = 0.0f;              // seconds
    float LifeMax = 0.0f;              // seconds
    float Direction = 0.0f;            // radians; 0 points down the screen, pi/2 to the right
    float Spread = 0.0f;               // width of the emission cone, radians
    std::uint8_t AlignToMotion = 0;    // flag: any non-zero byte is true
    std::uint8_t Reserved41[3] = {};   // carried along, never read
    float SpeedMin = 0.0f;             // pixels per second
    float SpeedMax = 0.0f;             // pixels per second
    float WeightMin = 0.0f;            // gravity factor (times 10 px/s^2)
    float WeightMax = 0.0f;            //
    float RadialAccelMin = 0.0f;       // away from the reference point (times 10 px/s^2)
    float RadialAccelMax = 0.0f;       //
    float TangentAccelMin = 0.0f;      // clockwise on screen (times 10 px/s^2)
    float TangentAccelMax = 0.0f;      //
    float SizeStart = 0.0f;            // scale of the picture; 1 is its own visible size
    float SizeMiddle = 0.0f;           //
    float SizeEnd = 0.0f;              //
    float SizeVariation = 0.0f;        // fraction of the way from SizeStart toward SizeMiddle
    float RotationStart = 0.0f;        // radians
    float RotationMiddle = 0.0f;       //
    float RotationEnd = 0.0f;          //
    float RotationVariation = 0.0f;    // fraction of the way from RotationStart toward Middle
    std::uint32_t ColorStart = 0;      // packed colour, red in the low byte
    std::uint32_t ColorMiddle = 0;     //
    std::uint32_t ColorEnd = 0;        //
    float ColorVariation = 0.0f;       // greatest fraction toward ColorMiddle for red, green, blue
    float AlphaVariation = 0.0f;       // the same for alpha, drawn on its own
    float MiddleTime = 0.0f;           // fraction of the life at which the second phase begins
    std::uint8_t ReverseDrawOrder = 0; // flag: any non-zero byte is true
    std::uint8_t Reserved133[3] = {};  // carried along, never read

    bool AlignToMotionOn() const { return AlignToMotion != 0; }
    bool ReverseDrawOrderOn() const { return ReverseDrawOrder != 0; }
};

// The in-memory layout is the file layout; the particle system and the template
// loader rely on it when they copy records whole.
static_assert(sizeof(EffectSettings) == EffectSettingsSize);
static_assert(std::is_trivially_copyable_v<EffectSettings>);
static_assert(std::is_standard_layout_v<EffectSettings>);
static_assert(offsetof(EffectSettings, FirstPattern) == 0);
static_assert(offsetof(EffectSettings, LastPattern) == 4);
static_assert(offsetof(EffectSettings, Reserved8) == 8);
static_assert(offsetof(EffectSettings, Effect) == 12);
static_assert(offsetof(EffectSettings, EmitRate) == 16);
static_assert(offsetof(EffectSettings, EmitDuration) == 20);
static_assert(offsetof(EffectSettings, LifeMin) == 24);
static_assert(offsetof(EffectSettings, LifeMax) == 28);
static_assert(offsetof(EffectSettings, Direction) == 32);
static_assert(offsetof(EffectSettings, Spread) == 36);
static_assert(offsetof(EffectSettings, AlignToMotion) == 40);
static_assert(offsetof(EffectSettings, Reserved41) == 41);
static_assert(offsetof(EffectSettings, SpeedMin) == 44);
static_assert(offsetof(EffectSettings, SpeedMax) == 48);
static_assert(offsetof(EffectSettings, WeightMin) == 52);
static_assert(offsetof(EffectSettings, WeightMax) == 56);
static_assert(offsetof(EffectSettings, RadialAccelMin) == 60);
static_assert(offsetof(EffectSettings, RadialAccelMax) == 64);
static_assert(offsetof(EffectSettings, TangentAccelMin) == 68);
static_assert(offsetof(EffectSettings, TangentAccelMax) == 72);
static_assert(offsetof(EffectSettings, SizeStart) == 76);
static_assert(offsetof(EffectSettings, SizeMiddle) == 80);
static_assert(offsetof(EffectSettings, SizeEnd) == 84);
static_assert(offsetof(EffectSettings, SizeVariation) == 88);
static_assert(offsetof(EffectSettings, RotationStart) == 92);
static_assert(offsetof(EffectSettings, RotationMiddle) == 96);
static_assert(offsetof(EffectSettings, RotationEnd) == 100);
static_assert(offsetof(EffectSettings, RotationVariation) == 104);
static_assert(offsetof(EffectSettings, ColorStart) == 108);
static_assert(offsetof(EffectSettings, ColorMiddle) == 112);
static_assert(offsetof(EffectSettings, ColorEnd) == 116);
static_assert(offsetof(EffectSettings, ColorVariation) == 120);
static_assert(offsetof(EffectSettings, AlphaVariation) == 124);
static_assert(offsetof(EffectSettings, MiddleTime) == 128);
static_assert(offsetof(EffectSettings, ReverseDrawOrder) == 132);
static_assert(offsetof(EffectSettings, Reserved133) == 133);

using EffectSettingsBytes = std::array<std::uint8_t, EffectSettingsSize>;

// The record held by bytes in file order. A shorter payload leaves the rest of the
// record zero; a longer one counts with its first 136 bytes only.
EffectSettings DecodeEffectSettings(std::span<const std::uint8_t> bytes);

// The record's 136 bytes in file order; DecodeEffectSettings gives it back unchanged.
EffectSettingsBytes EncodeEffectSettings(const EffectSettings& settings);

} // namespace pyrelume
