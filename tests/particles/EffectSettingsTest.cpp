// The effect settings record: byte order, short and long payloads, whole-record copies.
#include "particles/EffectSettings.h"
#include "particles/ParticleSystem.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace pyrelume {
namespace {

// Checks how a raw settings payload becomes an EffectSettings and turns back into bytes. Apart
// from the flag test, each test encodes the decoded record again and compares it with the expected
// bytes, so a loss in either direction shows up. PatternedBytes feeds the length and copy tests: i
// * 7 + 3 gives neighbouring bytes different values (3, 10, 17 and so on), so a shifted or swapped
// byte is noticed.
EffectSettingsBytes PatternedBytes() {
    EffectSettingsBytes raw{};
    for (std::size_t i = 0; i < raw.size(); ++i)
        raw[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return raw;
}

TEST(EffectSettingsTest, FieldsDecodeLittleEndianAtTheirOffsets) {
    EffectSettingsBytes raw{};
    // Shifting puts the low byte first whatever the byte order of the machine running the test:
    // 0x504 at offset 12 becomes 04 05 00 00, which must decode to 5 * 256 + 4 = 1284.
    auto put32 = [&](std::size_t offset, std::uint32_t v) {
        for (int k = 0; k < 4; ++k)
            raw[offset + k] = static_cast<std::uint8_t>(v >> (8 * k));
    };
    auto putFloat = [&](std::size_t offset, float f) {
        std::uint32_t v;
        std::memcpy(&v, &f, 4);
        put32(offset, v);
    };
    put32(0, 3);             // FirstPattern
    put32(4, 0xFFFFFFFFu);   // LastPattern -1
    put32(12, 0x00000504u);  // Effect 1284
    put32(16, 100);          // EmitRate
    putFloat(20, 1.0f);      // EmitDuration
    putFloat(28, 2.5f);      // LifeMax
    raw[40] = 255;           // AlignToMotion
    putFloat(76, 0.75f);     // SizeStart
    put32(108, 0xFF0080FFu); // ColorStart
    putFloat(128, 0.5f);     // MiddleTime
    raw[132] = 1;            // ReverseDrawOrder

    const EffectSettings s = DecodeEffectSettings(raw);
    EXPECT_EQ(s.FirstPattern, 3);
    EXPECT_EQ(s.LastPattern, -1);
    EXPECT_EQ(s.Effect, 1284u);
    EXPECT_EQ(s.EmitRate, 100);
    EXPECT_EQ(s.EmitDuration, 1.0f);
    EXPECT_EQ(s.LifeMax, 2.5f);
    EXPECT_TRUE(s.AlignToMotionOn());
    EXPECT_EQ(s.SizeStart, 0.75f);
    EXPECT_EQ(s.ColorStart, 0xFF0080FFu);
    EXPECT_EQ(s.MiddleTime, 0.5f);
    EXPECT_TRUE(s.ReverseDrawOrderOn());
    // The whole record is compared, so offsets left unwritten above must come back as zero, and
    // the flag byte 255 must not be reduced to 1.
    EXPECT_EQ(EncodeEffectSettings(s), raw);
}

TEST(EffectSettingsTest, FlagsAreTrueForAnyNonZeroByte) {
    // Comparing the byte with 1 would miss 2, and a signed greater-than-zero check would miss 128
    // and 255.
    for (std::uint8_t v : {1, 2, 128, 255}) {
        EffectSettingsBytes raw{};
        raw[40] = v;
        raw[132] = v;
        const EffectSettings s = DecodeEffectSettings(raw);
        EXPECT_TRUE(s.AlignToMotionOn()) << int(v);
        EXPECT_TRUE(s.ReverseDrawOrderOn()) << int(v);
    }
    const EffectSettings zero = DecodeEffectSettings(EffectSettingsBytes{});
    EXPECT_FALSE(zero.AlignToMotionOn());
    EXPECT_FALSE(zero.ReverseDrawOrderOn());
}

TEST(EffectSettingsTest, ShortPayloadIsZeroFilledAndLongOneCut) {
    const EffectSettingsBytes full = PatternedBytes();

    // The cut falls inside a field: the float at offset 20 gets just its first byte, 143, and byte
    // 21 must read 0 instead of 150.
    const std::vector<std::uint8_t> shortPayload(full.begin(), full.begin() + 21);
    const EffectSettingsBytes fromShort = EncodeEffectSettings(DecodeEffectSettings(shortPayload));
    for (std::size_t i = 0; i < fromShort.size(); ++i)
        EXPECT_EQ(fromShort[i], i < 21 ? full[i] : 0) << "byte " << i;

    std::vector<std::uint8_t> longPayload(full.begin(), full.end());
    longPayload.insert(longPayload.end(), 50, 0xAB);
    EXPECT_EQ(EncodeEffectSettings(DecodeEffectSettings(longPayload)), full);

    EXPECT_EQ(EncodeEffectSettings(DecodeEffectSettings({})), EffectSettingsBytes{});
}

TEST(EffectSettingsTest, CopiesIntoAnEffectKeepEveryByteReservedOnesIncluded) {
    const EffectSettingsBytes raw = PatternedBytes();
    const EffectSettings s = DecodeEffectSettings(raw);

    ParticleSystem effect(8);
    EXPECT_TRUE(effect.SetSettings(s));
    EXPECT_EQ(EncodeEffectSettings(effect.Settings()), raw);
    // Comparing memory also covers bytes that no named field exposes, which a field-by-field check
    // would pass over.
    EXPECT_EQ(std::memcmp(&effect.Settings(), &s, EffectSettingsSize), 0);

    effect.ClearSettings();
    EXPECT_EQ(EncodeEffectSettings(effect.Settings()), EffectSettingsBytes{});
}

} // namespace
} // namespace pyrelume
