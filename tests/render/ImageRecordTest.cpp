// Picture record data: header layout, stored pixel formats and their conversions, and
// the record builder the tools use.
#include "ImageTestSupport.h"

#include "archive/ImageRecord.h"
#include "archive/ImageRecordWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace pyrelume {
namespace {

using test::Header;

// ---------------------------------------------------------------------------
// Unpacking a stored pixel to A8R8G8B8
// ---------------------------------------------------------------------------

struct UnpackCase {
    int code;
    // The pixel as one number, right-aligned: formats of one or two bytes use only the low 8 or 16
    // bits.
    std::uint32_t stored;
    std::uint32_t argb;
};

class UnpackTable : public ::testing::TestWithParam<UnpackCase> {};

// Each row checks one pixel as a whole, so a channel that lands in the wrong place fails as surely
// as one widened wrongly.
TEST_P(UnpackTable, WidensEveryChannel) {
    const UnpackCase& c = GetParam();
    EXPECT_EQ(UnpackImagePixel(c.code, c.stored), c.argb)
        << ImagePixelCodeName(c.code) << " stored 0x" << std::hex << c.stored;
}

// Example for code 9: 0x6C is 01 10 11 00 in bits, so alpha 1 becomes 0x55, red 2 becomes 0xAA,
// green 3 becomes 0xFF and blue stays 0. Codes 3 and 6 differ in bit 15: for 3 it is ignored and
// the pixel is opaque, for 6 it is the alpha.
INSTANTIATE_TEST_SUITE_P(
    Codes, UnpackTable,
    ::testing::Values(
        // R3G3B2: blue in the lowest 3 bits, then green 3, red 2; no alpha -> opaque.
        UnpackCase{0, 0x00, 0xFF000000}, UnpackCase{0, 0xFF, 0xFFFFFFFF},
        UnpackCase{0, 0x99, 0xFFAA6D24}, // red 2 -> 170, green 3 -> 109, blue 1 -> 36
        UnpackCase{1, 0x0000, 0xFF000000}, UnpackCase{1, 0xFFFF, 0xFFFFFFFF},
        UnpackCase{1, 0xF800, 0xFFFF0000}, UnpackCase{1, 0x07E0, 0xFF00FF00},
        UnpackCase{1, 0x001F, 0xFF0000FF}, UnpackCase{1, 0x0800, 0xFF080000},
        // X8R8G8B8: the top byte is unused, the result opaque.
        UnpackCase{2, 0xAB123456, 0xFF123456}, UnpackCase{2, 0x00000000, 0xFF000000},
        UnpackCase{3, 0x7FFF, 0xFFFFFFFF}, UnpackCase{3, 0x8000, 0xFF000000},
        UnpackCase{4, 0x0F00, 0xFFFF0000}, UnpackCase{4, 0xF000, 0xFF000000},
        UnpackCase{5, 0x80123456, 0x80123456}, UnpackCase{5, 0x00000000, 0x00000000},
        UnpackCase{6, 0x8000, 0xFF000000}, UnpackCase{6, 0x7FFF, 0x00FFFFFF},
        // A4R4G4B4: 15 -> 255 and 8 -> 136.
        UnpackCase{7, 0xF8F8, 0xFF88FF88}, UnpackCase{7, 0x0000, 0x00000000},
        UnpackCase{7, 0xFFFF, 0xFFFFFFFF},
        // A8R3G3B2: the low byte is R3G3B2 (red top 2 bits), the high byte alpha.
        UnpackCase{8, 0x80E0, 0x80FF9200}, UnpackCase{8, 0x00FF, 0x00FFFFFF},
        UnpackCase{9, 0xFF, 0xFFFFFFFF}, UnpackCase{9, 0x6C, 0x55AAFF00},
        UnpackCase{9, 0x00, 0x00000000},
        // A8: white with the stored alpha.
        UnpackCase{10, 0x7F, 0x7FFFFFFF}, UnpackCase{10, 0x00, 0x00FFFFFF}));

// Repeating the top bits of a channel is not good enough here. The 5-bit value 3 would give 24
// that way, but 3 * 255 / 31 is 24.7 and has to become 25.
TEST(ImagePixels, WideningRoundsToNearestForEveryWidth) {
    // One channel of each width: (code, shift, bits).
    struct Channel {
        int code;
        // Where the channel starts in the stored pixel, while argbShift is where it starts in the
        // unpacked one.
        int shift;
        int bits;
        int argbShift;
    };
    const Channel channels[] = {
        {6, 15, 1, 24}, // A1R5G5B5 alpha
        {9, 0, 2, 0},   // A2R2G2B2 blue
        {0, 0, 3, 0},   // R3G3B2 blue
        {7, 12, 4, 24}, // A4R4G4B4 alpha
        {1, 11, 5, 16}, // R5G6B5 red
        {1, 5, 6, 8},   // R5G6B5 green
    };
    for (const Channel& ch : channels) {
        // The largest value the channel can hold, 31 for 5 bits. It has to widen to exactly 255.
        const int max = (1 << ch.bits) - 1;
        for (int v = 0; v <= max; ++v) {
            // The other stored channels stay 0. Formats without alpha still come back opaque, so
            // the check below masks out just the channel under test.
            const std::uint32_t argb = UnpackImagePixel(ch.code, std::uint32_t(v) << ch.shift);
            const auto expected = static_cast<std::uint32_t>(std::lround(v * 255.0 / max));
            EXPECT_EQ((argb >> ch.argbShift) & 0xFF, expected)
                << ch.bits << "-bit value " << v << " of " << ImagePixelCodeName(ch.code);
        }
    }
}

// ---------------------------------------------------------------------------
// Narrowing A8R8G8B8 to a format: every channel cut to its top bits
// ---------------------------------------------------------------------------

struct PackCase {
    int code;
    std::uint32_t argb;
    std::uint32_t stored;
};

// The reverse of UnpackTable, but not an exact one: narrowing drops the low bits, so only colours
// that came from the same format survive the round trip.
class PackTable : public ::testing::TestWithParam<PackCase> {};

TEST_P(PackTable, CutsEveryChannelToItsTopBits) {
    const PackCase& c = GetParam();
    EXPECT_EQ(PackImagePixel(c.code, c.argb), c.stored)
        << ImagePixelCodeName(c.code) << " from 0x" << std::hex << c.argb;
}

// Example for code 1: in 0xFF8040FF red 0x80 gives 16, green 0x40 gives 16 and blue 0xFF gives 31,
// which makes 0x8000 + 0x0200 + 0x001F = 0x821F. The channels are cut, not rounded: red 7 gives 0,
// although 1 would be nearer. For code 6 the alpha turns on at 0x80, and 0x7F still gives 0.
INSTANTIATE_TEST_SUITE_P(
    Codes, PackTable,
    ::testing::Values(PackCase{0, 0xFFAA6D24, 0x99}, PackCase{0, 0x00FFFFFF, 0xFF},
                      PackCase{1, 0xFF8040FF, 0x821F}, PackCase{1, 0x00070303, 0x0000},
                      // Unused top byte of X8R8G8B8 is 255; unused bits of 16-bit ones 0.
                      PackCase{2, 0x00123456, 0xFF123456}, PackCase{3, 0x00FFFFFF, 0x7FFF},
                      PackCase{4, 0x00FFFFFF, 0x0FFF}, PackCase{5, 0x80123456, 0x80123456},
                      PackCase{6, 0x80FFFFFF, 0xFFFF}, PackCase{6, 0x7FFFFFFF, 0x7FFF},
                      PackCase{7, 0x88FF8800, 0x8F80}, PackCase{8, 0x80FF9200, 0x80E0},
                      PackCase{9, 0x55AAFF00, 0x6C}, PackCase{10, 0x7F123456, 0x7F}));

TEST(ImagePixels, InvalidCodesHaveNoLayout) {
    // The values sit just outside both ends of the range 0 to 10, plus the largest one that the
    // code byte of a record can hold.
    for (int code : {-1, 11, 12, 255}) {
        EXPECT_FALSE(IsValidImagePixelCode(code));
        EXPECT_EQ(ImagePixelBytes(code), 0);
        EXPECT_STREQ(ImagePixelCodeName(code), "invalid");
    }
}

// ---------------------------------------------------------------------------
// Header
// ---------------------------------------------------------------------------

TEST(ImageRecordHeaderTest, FieldsAreLittleEndianInStoredOrder) {
    // Built by hand rather than with AppendImageRecordHeader, so that a mistake shared by writer
    // and parser can't hide. One code byte and eight 32-bit fields make 33 bytes.
    std::vector<std::uint8_t> data = {7};
    for (std::int32_t v : {1, 2, 3, 4, 5, 0x01020304, -6, -1})
        for (int i = 0; i < 4; ++i)
            data.push_back(static_cast<std::uint8_t>(std::uint32_t(v) >> (8 * i)));
    ASSERT_EQ(data.size(), ImageRecordHeaderSize);
    ImageRecordHeader h;
    ASSERT_TRUE(ParseImageRecordHeader(data.data(), data.size(), h));
    EXPECT_EQ(h.PixelFormat, 7);
    EXPECT_EQ(h.PatternWidth, 1);
    EXPECT_EQ(h.PatternHeight, 2);
    EXPECT_EQ(h.VisibleWidth, 3);
    EXPECT_EQ(h.VisibleHeight, 4);
    EXPECT_EQ(h.PatternCount, 5);
    // Four different bytes, so a swapped byte order would show. The negative values after it show
    // that the fields are signed and that parsing does not judge them.
    EXPECT_EQ(h.TextureWidth, 0x01020304);
    EXPECT_EQ(h.TextureHeight, -6);
    EXPECT_EQ(h.TextureCount, -1);

    std::vector<std::uint8_t> again;
    AppendImageRecordHeader(h, again);
    EXPECT_EQ(again, data);
    // One byte less than a header is refused.
    EXPECT_FALSE(ParseImageRecordHeader(data.data(), ImageRecordHeaderSize - 1, h));
}

TEST(ImageRecordHeaderTest, PixelBytesAreCheckedAgainstOverflow) {
    // 12 pixels of 4 bytes each, 48 in all.
    EXPECT_EQ(ImageRecordPixelBytes(Header(5, 3, 2, 2)), 3 * 2 * 2 * 4);
    EXPECT_EQ(ImageRecordPixelBytes(Header(1, 3, 2, -4)), 0); // negative count -> none
    // Unlike a negative count, which simply means no pixels, a zero width or an unknown code is an
    // error and gives -1.
    EXPECT_EQ(ImageRecordPixelBytes(Header(5, 0, 2, 1)), -1);
    EXPECT_EQ(ImageRecordPixelBytes(Header(11, 3, 2, 1)), -1);
    const int big = std::numeric_limits<std::int32_t>::max();
    EXPECT_EQ(ImageRecordPixelBytes(Header(5, big, big, big)), -1);
    // The two sides multiplied still fit into 64 bits, just under 2^62, but 4 bytes per pixel push
    // the product past 2^63. With 1 byte per pixel, in the next check, the same size is accepted.
    EXPECT_EQ(ImageRecordPixelBytes(Header(5, big, big, 1)), -1);
    EXPECT_EQ(ImageRecordPixelBytes(Header(10, big, big, 1)), std::int64_t{big} * big);
}

// ---------------------------------------------------------------------------
// Builder and decoder (tools)
// ---------------------------------------------------------------------------

TEST(ImageRecordWriterTest, BuildsHeaderAndNarrowedRowsThatDecodeBack) {
    // Two 2x1 textures of RGBA pixels, stored as A4R4G4B4.
    const std::vector<std::uint8_t> rgba = {
        0xFF, 0x00, 0x00, 0xFF, /**/ 0x00, 0xFF, 0x00, 0x80, // texture 0
        0x00, 0x00, 0xFF, 0x00, /**/ 0x88, 0x88, 0x88, 0x88, // texture 1
    };
    std::vector<std::uint8_t> data;
    std::string error;
    // The Header helper takes the texture size and count first, then the pattern and visible
    // sizes. The stored record has the pattern first.
    ASSERT_TRUE(BuildImageRecord(Header(7, 2, 1, 2, 1, 1, 1, 1), rgba, data, error)) << error;
    // Four pixels of 2 bytes each behind the 33-byte header, 41 bytes in all.
    ASSERT_EQ(data.size(), ImageRecordHeaderSize + 4 * 2);
    const std::uint8_t* rows = data.data() + ImageRecordHeaderSize;
    // The low byte is stored first, so the second byte carries alpha and red.
    EXPECT_EQ(rows[0] | rows[1] << 8, 0xFF00); // opaque red
    EXPECT_EQ(rows[2] | rows[3] << 8, 0x80F0); // green, alpha 0x80 -> 8
    EXPECT_EQ(rows[4] | rows[5] << 8, 0x000F); // transparent blue
    EXPECT_EQ(rows[6] | rows[7] << 8, 0x8888);

    ImageRecordHeader h;
    std::vector<std::uint8_t> back;
    ASSERT_TRUE(DecodeImageRecord(data, h, back, error)) << error;
    EXPECT_EQ(h.TextureCount, 2);
    EXPECT_EQ(h.PatternWidth, 1);
    // The same as the input except for one alpha: 0x80 was cut to 8, and 8 widens to 0x88. The
    // other values are multiples of 17 and survive 4 bits unchanged.
    const std::vector<std::uint8_t> expected = {
        0xFF, 0x00, 0x00, 0xFF, /**/ 0x00, 0xFF, 0x00, 0x88,
        0x00, 0x00, 0xFF, 0x00, /**/ 0x88, 0x88, 0x88, 0x88,
    };
    EXPECT_EQ(back, expected);
}

TEST(ImageRecordWriterTest, RefusesWhatTheShowWouldRefuse) {
    const std::vector<std::uint8_t> fourPixels(4 * 4, 0);
    struct Case {
        const char* what;
        ImageRecordHeader header;
        std::size_t rgbaBytes;
    };
    // In the header cases the 16 bytes fit a 2x2 texture, so only the header can be at fault. The
    // last three have a good header and the wrong amount of pixels. A pattern width of 0 stands
    // for the whole texture, so in the second visible case only the height 2 over a pattern height
    // of 1 is wrong.
    const Case cases[] = {
        {"code 11", Header(11, 2, 2, 1), 16},
        {"width 0", Header(5, 0, 2, 1), 16},
        {"negative count", Header(5, 2, 2, -1), 16},
        {"pattern wider than texture", Header(5, 2, 2, 1, 3, 1), 16},
        {"pattern taller than texture", Header(5, 2, 2, 1, 1, 3), 16},
        {"visible wider than pattern", Header(5, 2, 2, 1, 1, 1, 2, 1), 16},
        {"visible taller than pattern (pattern = texture)", Header(5, 2, 2, 1, 0, 1, 0, 2), 16},
        {"too few pixels", Header(5, 2, 2, 1), 12},
        {"too many pixels", Header(5, 2, 2, 1), 20},
        {"not whole pixels", Header(5, 2, 2, 1), 17},
    };
    for (const Case& c : cases) {
        // The marker byte shows that a refused build leaves the caller's data as it was, instead
        // of clearing it or adding half a record.
        std::vector<std::uint8_t> data = {42};
        std::string error;
        EXPECT_FALSE(
            BuildImageRecord(c.header, std::vector<std::uint8_t>(c.rgbaBytes, 0), data, error))
            << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
        EXPECT_EQ(data, std::vector<std::uint8_t>{42}) << c.what;
    }
    std::vector<std::uint8_t> data;
    std::string error;
    // The control case: the same 2x2 header with exactly 16 bytes is accepted, so the refusals
    // above come from what each case changed.
    EXPECT_TRUE(BuildImageRecord(Header(5, 2, 2, 1), fourPixels, data, error)) << error;
}

TEST(ImageRecordWriterTest, DecoderRefusesDamagedData) {
    std::vector<std::uint8_t> data;
    std::string error;
    // 16 pixels of 2 bytes make 65 bytes with the header. Each damaged copy below starts from this
    // good record.
    ASSERT_TRUE(
        BuildImageRecord(Header(1, 4, 4, 1), std::vector<std::uint8_t>(64, 7), data, error));
    ImageRecordHeader h;
    std::vector<std::uint8_t> rgba;
    std::vector<std::uint8_t> cut(data.begin(), data.end() - 1);
    EXPECT_FALSE(DecodeImageRecord(cut, h, rgba, error));
    // 32 bytes, one short of a whole header.
    std::vector<std::uint8_t> headerOnly(data.begin(), data.begin() + 32);
    EXPECT_FALSE(DecodeImageRecord(headerOnly, h, rgba, error));
    std::vector<std::uint8_t> badCode = data;
    badCode[0] = 11;
    EXPECT_FALSE(DecodeImageRecord(badCode, h, rgba, error));
    // The untouched record still decodes into the same variables that the refused attempts were
    // given.
    EXPECT_TRUE(DecodeImageRecord(data, h, rgba, error)) << error;
    // The picture has 16 pixels, so a limit of 15 refuses it by one, although the data itself is
    // good.
    EXPECT_FALSE(DecodeImageRecord(data, h, rgba, error, 15)) << "pixel limit";
}

} // namespace
} // namespace pyrelume
