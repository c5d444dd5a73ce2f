// Image: textures filled from picture records, pattern geometry, format choice,
// refusal of damaged or oversized records, pattern coordinates and texture states.
#include "AllocationCounter.h"
#include "ImageTestSupport.h"

#include "render/Image.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <span>
#include <vector>

namespace pyrelume {
namespace {

using test::Header;
using test::RecordData;
using test::Texel;
using test::UniformRecord;

// Shared fixture for the tests that need a device. A test writes a record in memory, reads it into
// an Image made on the recording device, then compares the image's own answers with the textures
// the device recorded. Settings such as alpha level, quality or missing formats have to be in
// place before the read, because the read creates the textures and the image's setters do nothing
// while textures exist. Images are locals of the test bodies, so they are destroyed before the
// device they were made on.
class ImageTest : public ::testing::Test {
protected:
    // Reads record data into `image` from position 0.
    bool Read(Image& image, const std::vector<std::uint8_t>& data) {
        // The position is passed by reference and moved past the bytes that were read. Tests that
        // care where it ends call ReadImageData themselves.
        std::size_t position = 0;
        return image.ReadImageData(data, position);
    }
    // Looks the recorded texture up by the handle the image holds at this index. EXPECT_NE reports
    // a missing texture but does not stop the test, so a reference must still be returned.
    const RecordingGraphics::TextureRecord& Texture(const Image& image, int index) {
        const auto* t = rig.graphics.FindTexture(image.TextureAt(index));
        EXPECT_NE(t, nullptr) << "texture " << index;
        // Static, so that the reference returned for a missing texture stays valid after the call;
        // the test then fails on its comparisons instead of following a null pointer.
        static const RecordingGraphics::TextureRecord none;
        return t != nullptr ? *t : none;
    }

    // Googletest builds a new fixture for each test, so limits, faults and missing formats set on
    // this device do not carry over to the next test.
    test::RecordingDevice rig;
};

// ---------------------------------------------------------------------------
// Filling textures: straight copies and conversions
// ---------------------------------------------------------------------------

struct FillCase {
    // Also becomes the test's name, after characters that a name may not hold are replaced.
    const char* what;
    // Pixel code written into the record header; it says how the rows are stored, not which format
    // the texture gets.
    int storedCode;
    AlphaLevel alpha;
    ImageQuality quality;
    std::vector<Format> missing; // formats the device lacks
    // Raw pixel in the stored format's own layout, before any conversion.
    std::uint32_t stored;
    // The format the image is expected to pick from alpha, quality and what the device still
    // offers. The stored code is not a free choice of texture format.
    Format textureFormat;
    // Raw texel in the texture format's layout, compared bit for bit, so the unused top bits of
    // the X formats count too.
    std::uint32_t texel;
};

class ImageFillTable : public ImageTest, public ::testing::WithParamInterface<FillCase> {};

// Stores one value in all six pixels of a 3x2 texture and expects one value in all six texels. The
// unequal sides matter: a mix-up of width and height would read or write outside the rows.
TEST_P(ImageFillTable, StoredPixelReachesTheTexture) {
    const FillCase& c = GetParam();
    // Formats are removed before the read because the choice of format is made when the textures
    // are created.
    for (Format f : c.missing)
        rig.graphics.missingTextureFormats.insert(f);
    Image image(&rig.device);
    image.SetAlphaLevel(c.alpha);
    image.SetQuality(c.quality);
    // ASSERT rather than EXPECT, since without a loaded texture the texel comparisons below would
    // have nothing to look at.
    ASSERT_TRUE(Read(image, UniformRecord(Header(c.storedCode, 3, 2, 1), c.stored)));
    EXPECT_EQ(image.TextureFormat(), c.textureFormat);
    const auto& t = Texture(image, 0);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(Texel(t, x, y), c.texel)
                << "texel " << x << "," << y << std::hex << " got 0x" << Texel(t, x, y);
}

// Widening scales a field to the full range: 4-bit 8 becomes 0x88, so 0xF8F8 gives 0xFF88FF88. The
// R3G3B2 value 0x99 splits into 10, 011 and 001, which widen to AA, 6D and 24, so the two-bit
// field is the red one here. Narrowing A2R2G2B2 0x6C (1, 2, 3, 0) to A1R5G5B5 gives alpha 0, red
// 21, green 31 and blue 0, which is 0x57E0. A missing alpha becomes full, and a missing colour
// becomes white.
INSTANTIATE_TEST_SUITE_P(
    Formats, ImageFillTable,
    ::testing::Values(
        // Compatible pairs are copied unchanged: the stored top byte survives.
        FillCase{"X8R8G8B8 into A8R8G8B8",
                 2,
                 alFull,
                 aqHigh,
                 {},
                 0x12345678,
                 Format::A8R8G8B8,
                 0x12345678},
        FillCase{"A8R8G8B8 into X8R8G8B8",
                 5,
                 alNone,
                 aqHigh,
                 {},
                 0x80123456,
                 Format::X8R8G8B8,
                 0x80123456},
        FillCase{"X4R4G4B4 into A4R4G4B4", 4, alFull, aqLow, {}, 0xF123, Format::A4R4G4B4, 0xF123},
        FillCase{"A4R4G4B4 into A4R4G4B4", 7, alFull, aqLow, {}, 0x5A3C, Format::A4R4G4B4, 0x5A3C},
        FillCase{"A8 into A8", 10, alExclusive, aqHigh, {}, 0x7F, Format::A8, 0x7F},
        // Unpacked and converted.
        FillCase{
            "A4R4G4B4 into A8R8G8B8", 7, alFull, aqHigh, {}, 0xF8F8, Format::A8R8G8B8, 0xFF88FF88},
        FillCase{"R3G3B2 into A8R8G8B8", 0, alFull, aqHigh, {}, 0x99, Format::A8R8G8B8, 0xFFAA6D24},
        FillCase{"A8 into A8R8G8B8", 10, alFull, aqHigh, {}, 0x40, Format::A8R8G8B8, 0x40FFFFFF},
        FillCase{
            "R5G6B5 into X8R8G8B8", 1, alNone, aqHigh, {}, 0xF800, Format::X8R8G8B8, 0xFFFF0000},
        FillCase{
            "A8R8G8B8 into A4R4G4B4", 5, alFull, aqLow, {}, 0x88FF8800, Format::A4R4G4B4, 0x8F80},
        FillCase{"A2R2G2B2 into A1R5G5B5", 9, alMask, aqHigh, {}, 0x6C, Format::A1R5G5B5, 0x57E0},
        FillCase{"A8R8G8B8 into R3G3B2", 5, alNone, aqLow, {}, 0xFFAA6D24, Format::R3G3B2, 0x99},
        FillCase{"A8R8G8B8 into A8R3G3B2",
                 5,
                 alFull,
                 aqHigh,
                 {Format::A8R8G8B8, Format::A4R4G4B4},
                 0x80FF9200,
                 Format::A8R3G3B2,
                 0x80E0},
        FillCase{"A8R8G8B8 into X1R5G5B5",
                 5,
                 alNone,
                 aqHigh,
                 {Format::X8R8G8B8, Format::R5G6B5},
                 0x00FFFFFF,
                 Format::X1R5G5B5,
                 0x7FFF},
        FillCase{"A1R5G5B5 into X4R4G4B4",
                 6,
                 alNone,
                 aqHigh,
                 {Format::X8R8G8B8, Format::R5G6B5, Format::X1R5G5B5},
                 0x7FFF,
                 Format::X4R4G4B4,
                 0x0FFF}),
    [](const auto& info) {
        // Test names must be plain letters, digits and underscores, and must differ within the
        // suite. Two descriptions that differ only in punctuation or spaces would therefore clash.
        std::string name = info.param.what;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        // The cast above is needed because isalnum is undefined for negative values, which a plain
        // char may hold.
        return name;
    });

// Uniform pictures cannot show a wrong order, so this one numbers its pixels. Values 1 to 4 belong
// to texture 0, row by row from the top, and 5 to 8 to texture 1.
TEST_F(ImageTest, RowsRunTopDownAndTexturesInOrder) {
    // Two 2x2 textures with distinct pixels; stored A8R8G8B8, texture A8R8G8B8.
    Image image(&rig.device);
    ASSERT_TRUE(Read(image, RecordData(Header(5, 2, 2, 2), {1, 2, 3, 4, 5, 6, 7, 8})));
    ASSERT_EQ(image.TextureCount(), 2);
    const auto& t0 = Texture(image, 0);
    const auto& t1 = Texture(image, 1);
    EXPECT_EQ(Texel(t0, 0, 0), 1u);
    EXPECT_EQ(Texel(t0, 1, 0), 2u);
    EXPECT_EQ(Texel(t0, 0, 1), 3u);
    EXPECT_EQ(Texel(t0, 1, 1), 4u);
    EXPECT_EQ(Texel(t1, 0, 0), 5u);
    EXPECT_EQ(Texel(t1, 1, 1), 8u);
    // The fill must leave the texture unlocked, having used one lock for the whole picture rather
    // than one for each row.
    EXPECT_FALSE(t0.locked);
    EXPECT_EQ(t0.unlocks, 1);
}

// A record may sit inside a longer stream, so extra bytes are no error. The position has to stop
// right behind the rows, where a caller could go on reading.
TEST_F(ImageTest, BytesAfterTheLastRowAreIgnored) {
    Image image(&rig.device);
    auto data = UniformRecord(Header(5, 2, 2, 1), 9);
    data.insert(data.end(), {1, 2, 3, 4, 5});
    std::size_t position = 0;
    ASSERT_TRUE(image.ReadImageData(data, position));
    // The rows take 2 x 2 pixels of 4 bytes, which is 16; the five added bytes are not counted.
    EXPECT_EQ(position, ImageRecordHeaderSize + 16);
}

// ---------------------------------------------------------------------------
// Format choice
// ---------------------------------------------------------------------------

TEST_F(ImageTest, FirstAcceptedCandidateIsChosen) {
    // The device offers its normal formats here, so the result is the head of the candidate list
    // for that alpha level and quality.
    struct Case {
        AlphaLevel alpha;
        ImageQuality quality;
        Format first;
    };
    const Case cases[] = {
        {alNone, aqLow, Format::R3G3B2},      {alNone, aqMedium, Format::R5G6B5},
        {alNone, aqHigh, Format::X8R8G8B8},   {alMask, aqLow, Format::A1R5G5B5},
        {alMask, aqHigh, Format::A1R5G5B5},   {alFull, aqLow, Format::A4R4G4B4},
        {alFull, aqMedium, Format::A4R4G4B4}, {alFull, aqHigh, Format::A8R8G8B8},
        {alExclusive, aqLow, Format::A8},     {alExclusive, aqHigh, Format::A8},
    };
    for (const Case& c : cases) {
        // A new image for each case, because the settings of a loaded image can no longer be
        // changed.
        Image image(&rig.device);
        image.SetAlphaLevel(c.alpha);
        image.SetQuality(c.quality);
        // The record's format stays the same throughout, which shows that the choice follows the
        // image's settings and not the stored pixels.
        ASSERT_TRUE(Read(image, UniformRecord(Header(5, 1, 1, 1))));
        EXPECT_EQ(image.TextureFormat(), c.first)
            << "alpha " << c.alpha << " quality " << c.quality;
    }
}

// The alpha level is left at its default, alFull. With the first two candidates gone the third is
// taken; with all four gone the read fails and makes nothing.
TEST_F(ImageTest, FallsBackAlongTheListAndFailsWhenNoneIsOffered) {
    // alFull/aqMedium: A4R4G4B4, A8R8G8B8, A8R3G3B2, A1R5G5B5.
    rig.graphics.missingTextureFormats = {Format::A4R4G4B4, Format::A8R8G8B8};
    Image image(&rig.device);
    image.SetQuality(aqMedium);
    ASSERT_TRUE(Read(image, UniformRecord(Header(5, 1, 1, 1))));
    EXPECT_EQ(image.TextureFormat(), Format::A8R3G3B2);

    // The first image keeps the texture it already has. Only the second image, which has still to
    // choose, is affected by the two further missing formats.
    rig.graphics.missingTextureFormats.insert({Format::A8R3G3B2, Format::A1R5G5B5});
    Image none(&rig.device);
    none.SetQuality(aqMedium);
    EXPECT_FALSE(Read(none, UniformRecord(Header(5, 1, 1, 1))));
    EXPECT_EQ(none.TextureState(), tsNone);
    EXPECT_EQ(rig.graphics.LiveTextureCount(), 1); // only the first image's
}

// Mip mapping is on by default. The level count and the usage flag must change together: 0 levels
// with automatic generation, or exactly 1 level with no usage flag.
TEST_F(ImageTest, MipMappingDecidesLevelsAndUsage) {
    Image mipped(&rig.device);
    ASSERT_TRUE(Read(mipped, UniformRecord(Header(5, 4, 4, 1))));
    EXPECT_EQ(Texture(mipped, 0).levels, 0);
    EXPECT_EQ(Texture(mipped, 0).usage, std::uint32_t{UsageAutoGenMipMap});

    Image flat(&rig.device);
    // Has to come before the read, since a loaded image ignores it.
    flat.SetMipMapping(false);
    ASSERT_TRUE(Read(flat, UniformRecord(Header(5, 4, 4, 1))));
    EXPECT_EQ(Texture(flat, 0).levels, 1);
    EXPECT_EQ(Texture(flat, 0).usage, std::uint32_t{UsageNone});
}

// ---------------------------------------------------------------------------
// Geometry
// ---------------------------------------------------------------------------

struct GeometryCase {
    const char* what;
    ImageRecordHeader header;
    // Expected after loading.
    int patternWidth, patternHeight, visibleWidth, visibleHeight;
    // Cells across, cells down, their product, and the pattern count of the whole image over all
    // its textures.
    int perRow, rows, perTexture, count;
};

class ImageGeometryTable : public ImageTest, public ::testing::WithParamInterface<GeometryCase> {};

// Only the header matters here; the pixels are uniform and are not looked at.
TEST_P(ImageGeometryTable, PrepareDerivesThePatterns) {
    const GeometryCase& c = GetParam();
    Image image(&rig.device);
    ASSERT_TRUE(Read(image, UniformRecord(c.header)));
    EXPECT_EQ(image.PatternWidth(), c.patternWidth);
    EXPECT_EQ(image.PatternHeight(), c.patternHeight);
    EXPECT_EQ(image.VisibleWidth(), c.visibleWidth);
    EXPECT_EQ(image.VisibleHeight(), c.visibleHeight);
    EXPECT_EQ(image.PatternsPerRow(), c.perRow);
    EXPECT_EQ(image.PatternRows(), c.rows);
    EXPECT_EQ(image.PatternsPerTexture(), c.perTexture);
    EXPECT_EQ(image.PatternCount(), c.count);
}

// Sizes of 0 or less fall back to the texture's size. Cells are whole: 256 / 100 gives 2 for each
// row and leaves 56 texels unused. A pattern count of 0 or less becomes textures times cells, so 2
// textures of 2 x 2 cells give 8, while a positive count is kept even when it exceeds the cells,
// as 20 does against 4.
INSTANTIATE_TEST_SUITE_P(
    Cases, ImageGeometryTable,
    ::testing::Values(
        GeometryCase{"all sizes 0: one pattern per texture", Header(10, 16, 8, 3), 16, 8, 16, 8, 1,
                     1, 1, 3},
        GeometryCase{"negative sizes count as 0", Header(10, 16, 8, 1, -1, -5, -2, -7, -9), 16, 8,
                     16, 8, 1, 1, 1, 1},
        GeometryCase{"256 wide, pattern 100: 2 per row", Header(10, 256, 256, 1, 100, 100, 90, 90),
                     100, 100, 90, 90, 2, 2, 4, 4},
        GeometryCase{"count 0, 2 textures of 4 patterns", Header(10, 64, 64, 2, 32, 32, 32, 32), 32,
                     32, 32, 32, 2, 2, 4, 8},
        GeometryCase{"count above the cells stays", Header(10, 64, 64, 1, 32, 32, 32, 32, 20), 32,
                     32, 32, 32, 2, 2, 4, 20},
        GeometryCase{"no textures: count 0", Header(10, 64, 64, 0, 32, 32, 32, 32), 32, 32, 32, 32,
                     2, 2, 4, 0},
        GeometryCase{"negative texture count is 0", Header(10, 64, 64, -3, 32, 32, 32, 32), 32, 32,
                     32, 32, 2, 2, 4, 0}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// The rule is visible size <= pattern size <= texture size, with a texture size above 0. A header
// that breaks it makes the read fail and leaves the image without textures.
TEST_F(ImageTest, RejectedGeometryMakesNoTexture) {
    struct Case {
        const char* what;
        ImageRecordHeader header;
    };
    // The fallback for 0 is applied before the comparison: in the fifth case a visible width of 0
    // becomes the texture's 8, which is wider than the pattern's 4.
    const Case cases[] = {
        {"pattern wider than texture", Header(10, 8, 8, 1, 9, 8, 8, 8)},
        {"pattern taller than texture", Header(10, 8, 8, 1, 8, 9, 8, 8)},
        {"visible wider than pattern", Header(10, 8, 8, 1, 4, 4, 5, 4)},
        {"visible taller than pattern", Header(10, 8, 8, 1, 4, 4, 4, 5)},
        {"visible 0 means the texture, wider than the pattern", Header(10, 8, 8, 1, 4, 4, 0, 4)},
        {"texture width 0", Header(10, 0, 8, 1)},
        {"texture height negative", Header(10, 8, -1, 1)},
    };
    for (const Case& c : cases) {
        Image image(&rig.device);
        EXPECT_FALSE(Read(image, UniformRecord(c.header))) << c.what;
        EXPECT_EQ(image.TextureState(), tsNone) << c.what;
        // The device is shared by all the cases, so a texture left behind by one of them would
        // also show up in the next.
        EXPECT_EQ(rig.graphics.LiveTextureCount(), 0) << c.what;
    }
    // Texture width 0 with no textures is still a rejected geometry.
    Image empty(&rig.device);
    // The sizes are checked even though no texture would be created from them.
    EXPECT_FALSE(Read(empty, UniformRecord(Header(10, 0, 8, 0))));
}

// ---------------------------------------------------------------------------
// Damaged and hostile records
// ---------------------------------------------------------------------------

TEST_F(ImageTest, DamagedRecordsAreRefusedBeforeAnyTextureIsMade) {
    // Largest value a header field can hold. Multiplied by itself and by 4 bytes it comes to just
    // under 2^64, which no signed 64-bit total can hold, so the size check must not rely on a
    // plain signed product.
    const int big = std::numeric_limits<std::int32_t>::max();
    auto shortRows = UniformRecord(Header(5, 4, 4, 2));
    // Two 4x4 textures of 4 bytes a pixel need 128 bytes of rows; this leaves 127. The first
    // texture is complete, so the shortage only shows when the total is checked.
    shortRows.pop_back();
    auto badCode = UniformRecord(Header(5, 4, 4, 1));
    // The pixel code is the first byte of a record. Code 10 is used as a valid one throughout
    // these tests, so 11 lies directly above it.
    badCode[0] = 11;
    auto codeFF = UniformRecord(Header(5, 4, 4, 1));
    // A byte with its top bit set, which would turn negative if it were read as a signed value.
    codeFF[0] = 0xFF;
    std::vector<std::uint8_t> headerOnly;
    AppendImageRecordHeader(Header(5, 4, 4, 1), headerOnly);
    struct Case {
        const char* what;
        std::vector<std::uint8_t> data;
    };
    // The record with the huge texture count holds enough for three one-byte textures, so a check
    // made texture by texture would create some before it ran out of data.
    const std::vector<Case> cases = {
        {"shorter than the header", std::vector<std::uint8_t>(32, 0)},
        {"empty", {}},
        {"last row one byte short", shortRows},
        {"pixel code 11", badCode},
        {"pixel code 255", codeFF},
        {"header without rows", headerOnly},
        {"huge texture count, little data", RecordData(Header(10, 1, 1, big), {1, 2, 3})},
        {"huge sizes", RecordData(Header(5, big, big, 1), {1})},
    };
    for (const Case& c : cases) {
        // Checked on a new image each time, so the state and the live count speak for this record
        // alone.
        Image image(&rig.device);
        EXPECT_FALSE(Read(image, c.data)) << c.what;
        EXPECT_EQ(image.TextureState(), tsNone) << c.what;
        EXPECT_EQ(rig.graphics.LiveTextureCount(), 0) << c.what;
    }
}

// A record may announce no textures with any width at all: no texture is checked
// against the device then, so nothing may be sized by that width (a row conversion
// line of two billion texels was once made for such a record). Loading one whose rows
// would need converting allocates no more than loading one that would be copied.
TEST_F(ImageTest, NoTexturesWithAHugeWidthSizesNothing) {
    // Loads a record with the given pixel code and width and no textures, and returns how many
    // allocations the read made. The results are compared only with each other, so costs that all
    // the loads share do not matter.
    const auto allocationsToLoad = [&](int code, int width) {
        Image image(&rig.device);
        const auto data = UniformRecord(Header(code, width, 1, 0));
        // Counted from here so that building the image and the record is left out.
        const std::size_t before = pyrelume::testing::AllocationCount();
        EXPECT_TRUE(Read(image, data)) << code << " " << width;
        // Taken before the remaining checks, so that nothing they allocate is included.
        const std::size_t made = pyrelume::testing::AllocationCount() - before;
        // A record without textures is valid: the image becomes ready even though the device holds
        // nothing for it.
        EXPECT_EQ(image.TextureState(), tsReady) << code;
        EXPECT_EQ(rig.graphics.LiveTextureCount(), 0) << code;
        return made;
    };
    // Code 9 has no device format, so its rows always go through the conversion line;
    // A8R8G8B8 rows are copied into the A8R8G8B8 texture as they are.
    const std::size_t copied = allocationsToLoad(5, 8);
    // The same small width first, so that a difference caused by the pixel code alone would show
    // here and not be mistaken for one caused by the width.
    EXPECT_EQ(allocationsToLoad(9, 8), copied);
    EXPECT_EQ(allocationsToLoad(9, 1 << 20), copied);
}

// Two separate limits: the length of a side and the total memory of the textures. In both, the
// value equal to the limit is accepted and the next one refused.
TEST_F(ImageTest, TexturesBeyondTheLayerLimitsAreRefused) {
    // Stays set for the rest of the test, so the 8x8 textures below sit exactly on this limit.
    rig.graphics.maxTextureSize = 8;
    Image wide(&rig.device);
    EXPECT_FALSE(Read(wide, UniformRecord(Header(10, 9, 1, 1))));
    Image tall(&rig.device);
    EXPECT_FALSE(Read(tall, UniformRecord(Header(10, 1, 9, 1))));

    // 8x8 A8R8G8B8 = 256 bytes a texture: 4 fit in 1024 bytes, 5 do not.
    rig.graphics.maxTextureMemory = 1024;
    // The memory is counted in the texture's format, not the stored one: the record has 1 byte a
    // pixel, but with default settings the texture takes 4.
    Image four(&rig.device);
    EXPECT_TRUE(Read(four, UniformRecord(Header(10, 8, 8, 4))));
    // Gives up the four textures, so that the live count at the end shows only what the refused
    // image left behind.
    four.FinalizeTextures();
    Image five(&rig.device);
    EXPECT_FALSE(Read(five, UniformRecord(Header(10, 8, 8, 5))));
    EXPECT_EQ(rig.graphics.LiveTextureCount(), 0);
}

// The device fails at a later step than in the tests above, after the record has been accepted.
// Textures made up to that point must be released, and the image must end as if nothing had been
// read.
TEST_F(ImageTest, DeviceFailuresReleaseEverything) {
    Image lockFails(&rig.device);
    rig.graphics.faults.lockTexture = true;
    EXPECT_FALSE(Read(lockFails, UniformRecord(Header(5, 2, 2, 2))));
    EXPECT_EQ(lockFails.TextureState(), tsNone);
    EXPECT_EQ(rig.graphics.LiveTextureCount(), 0);
    // Cleared so that the next image can only fail at creation.
    rig.graphics.faults.lockTexture = false;

    Image secondCreateFails(&rig.device);
    // Lets one creation through. With two textures in the record the failure comes when the first
    // one already exists, which is the case where something has to be given back.
    rig.graphics.faults.createTextureAfter = 1;
    EXPECT_FALSE(Read(secondCreateFails, UniformRecord(Header(5, 2, 2, 2))));
    EXPECT_EQ(secondCreateFails.TextureState(), tsNone);
    EXPECT_EQ(rig.graphics.LiveTextureCount(), 0);

    // An image without a device has nothing to create textures on, so reading a sound record must
    // fail rather than crash.
    Image noDevice(nullptr);
    EXPECT_FALSE(Read(noDevice, UniformRecord(Header(5, 2, 2, 1))));
}

// ---------------------------------------------------------------------------
// Pattern coordinates
// ---------------------------------------------------------------------------

using Coords = std::array<Point2, 4>;

// Corners in the order the image returns them: top left, top right, bottom right, bottom left.
// Passing left and right, or top and bottom, the other way round describes a mirrored or flipped
// picture.
Coords Quad(float uLeft, float vTop, float uRight, float vBottom) {
    return {Point2(uLeft, vTop), Point2(uRight, vTop), Point2(uRight, vBottom),
            Point2(uLeft, vBottom)};
}

// The spare texels are (64 - 61) / 2 = 1 on the left and at the top. Pattern 1 starts at x = 64,
// so the visible area runs from 65 to 65 + 61 = 126 across and from 1 to 62 down.
TEST_F(ImageTest, PatternTexCoordsCentresTheVisibleArea) {
    // 128x64, cells 64x64, visible 61x61: dx = dy = 1 (3 halved toward zero).
    Image image(&rig.device);
    ASSERT_TRUE(Read(image, UniformRecord(Header(10, 128, 64, 1, 64, 64, 61, 61))));
    Coords c;
    int texture = -1;
    PatternRequest request;
    request.Pattern = 1;
    ASSERT_TRUE(image.PatternTexCoords(request, c, texture));
    EXPECT_EQ(texture, 0);
    // Exact comparison works because the texture's sides are powers of two, so these quotients
    // have no rounding error.
    EXPECT_EQ(c, Quad(65.0f / 128, 1.0f / 64, 126.0f / 128, 62.0f / 64));
}

// With 4 cells a texture, the texture is pattern / 4 and the cell is pattern % 4, counted along
// the rows. Pattern 5 is cell 1 of texture 1, the top right one.
TEST_F(ImageTest, PatternsFillTexturesInOrderAndIndicesAreClamped) {
    // 2 textures of 2x2 cells of 32x32: 8 patterns.
    Image image(&rig.device);
    ASSERT_TRUE(Read(image, UniformRecord(Header(10, 64, 64, 2, 32, 32, 32, 32))));
    struct Case {
        int pattern;
        int texture;
        Coords coords;
    };
    // The last two cases lie outside 0 to 7: -3 is taken as 0 and 100 as 7, and the call still
    // succeeds.
    const Case cases[] = {
        {0, 0, Quad(0, 0, 0.5f, 0.5f)},   {1, 0, Quad(0.5f, 0, 1, 0.5f)},
        {2, 0, Quad(0, 0.5f, 0.5f, 1)},   {5, 1, Quad(0.5f, 0, 1, 0.5f)},
        {7, 1, Quad(0.5f, 0.5f, 1, 1)},   {-3, 0, Quad(0, 0, 0.5f, 0.5f)},
        {100, 1, Quad(0.5f, 0.5f, 1, 1)},
    };
    for (const Case& k : cases) {
        Coords c;
        // Starts as an impossible index, so a call that succeeded without setting it would be
        // noticed.
        int texture = -1;
        PatternRequest request;
        request.Pattern = k.pattern;
        ASSERT_TRUE(image.PatternTexCoords(request, c, texture)) << k.pattern;
        EXPECT_EQ(texture, k.texture) << k.pattern;
        EXPECT_EQ(c, k.coords) << k.pattern;
    }
}

// The same request is changed step by step, so each check depends on what was set before it:
// neither, mirror, mirror and flip, then flip alone.
TEST_F(ImageTest, PatternTexCoordsOffsetSizeMirrorAndFlip) {
    Image image(&rig.device);
    ASSERT_TRUE(Read(image, UniformRecord(Header(10, 64, 32, 1, 32, 32, 32, 32))));
    PatternRequest request;
    request.Pattern = 1;
    request.OffsetX = 4;
    request.OffsetY = 2;
    request.SourceWidth = 8;
    request.SourceHeight = 6;
    Coords c;
    int texture = -1;
    ASSERT_TRUE(image.PatternTexCoords(request, c, texture));
    // Pattern 1 begins at x = 32. The offset moves the left edge to 36 and the source width of 8
    // puts the right edge at 44; down the picture it is 2 and 2 + 6 = 8.
    const float l = 36.0f / 64, r = 44.0f / 64, t = 2.0f / 32, b = 8.0f / 32;
    EXPECT_EQ(c, Quad(l, t, r, b));
    request.Mirror = 1;
    ASSERT_TRUE(image.PatternTexCoords(request, c, texture));
    // Mirroring exchanges only the left and right coordinates. The same rectangle is sampled and
    // the order of the corners stays.
    EXPECT_EQ(c, Quad(r, t, l, b));
    request.Flip = 1;
    ASSERT_TRUE(image.PatternTexCoords(request, c, texture));
    EXPECT_EQ(c, Quad(r, b, l, t));
    request.Mirror = 0;
    ASSERT_TRUE(image.PatternTexCoords(request, c, texture));
    EXPECT_EQ(c, Quad(l, b, r, t));
}

// Three ways to have nothing to draw from: never loaded, loaded without textures, and loaded but
// finalized.
TEST_F(ImageTest, PatternTexCoordsFailsWithoutTexturesOrPatterns) {
    Coords c;
    int texture = -1;
    Image unloaded(&rig.device);
    EXPECT_FALSE(unloaded.PatternTexCoords({}, c, texture));

    Image noTextures(&rig.device);
    ASSERT_TRUE(Read(noTextures, UniformRecord(Header(10, 8, 8, 0))));
    // Being ready is not enough for coordinates: with no patterns there is no index the request
    // could be clamped to.
    EXPECT_EQ(noTextures.TextureState(), tsReady);
    EXPECT_EQ(noTextures.PatternCount(), 0);
    EXPECT_FALSE(noTextures.PatternTexCoords({}, c, texture));

    Image finalized(&rig.device);
    ASSERT_TRUE(Read(finalized, UniformRecord(Header(10, 8, 8, 1))));
    // This successful call sets the texture index to 0, so the check after the failing call can
    // tell whether that call wrote to it.
    ASSERT_TRUE(finalized.PatternTexCoords({}, c, texture));
    finalized.FinalizeTextures();
    EXPECT_FALSE(finalized.PatternTexCoords({}, c, texture));
    EXPECT_EQ(texture, 0) << "left as it was on failure";
}

// ---------------------------------------------------------------------------
// Texture operations and states
// ---------------------------------------------------------------------------

TEST_F(ImageTest, TextureOperationsCheckTheIndex) {
    Image image(&rig.device);
    image.SetAlphaLevel(alNone);
    // R5G6B5 red, converted on loading because alNone at high quality picks X8R8G8B8. The locked
    // bits below must therefore show the converted texel, not the stored one.
    ASSERT_TRUE(Read(image, UniformRecord(Header(1, 4, 2, 2), 0xF800)));
    EXPECT_EQ(image.TextureFormat(), Format::X8R8G8B8);

    TextureLock lock;
    ASSERT_TRUE(image.LockTexture(1, TextureAccessRead, lock));
    EXPECT_EQ(lock.FormatCode, ipcX8R8G8B8);
    // Bytes from one row to the next: 4 texels of 4 bytes.
    EXPECT_EQ(lock.Pitch, 16);
    EXPECT_EQ(*static_cast<std::uint32_t*>(lock.Bits), 0xFFFF0000u);
    EXPECT_TRUE(image.UnlockTexture(1));
    // Right and bottom are exclusive, so this is an area of 2 x 1 texels that ends at the lower
    // edge of the 4x2 texture.
    ASSERT_TRUE(image.LockTextureRect(0, TextureRect{1, 1, 3, 2}, lock, 0));
    EXPECT_TRUE(image.UnlockTexture(0));

    // The two values directly outside the valid range of 0 and 1.
    for (int bad : {-1, 2}) {
        EXPECT_FALSE(image.LockTexture(bad, 0, lock)) << bad;
        EXPECT_FALSE(image.UnlockTexture(bad)) << bad;
        EXPECT_FALSE(image.BindTexture(0, bad)) << bad;
    }
    // The first number is the device's texture slot and the second the image's texture index, so
    // texture 1 must turn up in slot 0.
    ASSERT_TRUE(image.BindTexture(0, 1));
    EXPECT_EQ(rig.graphics.BoundTexture(0), image.TextureAt(1));
}

// Textures are built from these settings, so changing one while they exist would make the image
// disagree with its textures. The setters ignore the call without reporting it.
TEST_F(ImageTest, SettingsChangeOnlyWithoutTextures) {
    Image image(&rig.device);
    ASSERT_TRUE(Read(image, UniformRecord(Header(5, 4, 2, 1))));
    image.SetTextureWidth(99);
    image.SetTextureHeight(99);
    image.SetTextureCount(5);
    image.SetMipMapping(false);
    image.SetQuality(aqLow);
    image.SetAlphaLevel(alNone);
    EXPECT_EQ(image.TextureWidth(), 4);
    EXPECT_EQ(image.TextureHeight(), 2);
    EXPECT_EQ(image.TextureCount(), 1);
    EXPECT_TRUE(image.MipMapping());
    // Neither value was set before the read, so these two checks also fix the defaults that many
    // other tests rely on.
    EXPECT_EQ(image.Quality(), aqHigh);
    EXPECT_EQ(image.GetAlphaLevel(), alFull);

    image.FinalizeTextures();
    EXPECT_EQ(image.TextureState(), tsNone);
    EXPECT_EQ(rig.graphics.LiveTextureCount(), 0);
    // Accepted again now that the textures are gone; a negative count is stored as 0.
    image.SetTextureCount(-4);
    EXPECT_EQ(image.TextureCount(), 0);
}

// Handles that callers took from the image must stay valid across a second read, so only the
// texels are replaced.
TEST_F(ImageTest, ReadingAgainKeepsTheTexturesAndRefillsThem) {
    Image image(&rig.device);
    ASSERT_TRUE(Read(image, UniformRecord(Header(5, 2, 2, 1), 1)));
    // Kept to show that the texture itself is reused and not replaced by an equal one.
    const TextureId first = image.TextureAt(0);
    // A ready image keeps its sizes: the record's 8x8 is not applied, 2x2 rows are read.
    ASSERT_TRUE(Read(image, UniformRecord(Header(5, 8, 8, 1), 2)));
    EXPECT_EQ(image.TextureAt(0), first);
    EXPECT_EQ(image.TextureWidth(), 2);
    EXPECT_EQ(Texel(Texture(image, 0), 1, 1), 2u);
}

// Walks through the states: ready, released on loss, failed to recreate, ready again. The first
// image stays loaded throughout, so the live count contains its one texture as well.
TEST_F(ImageTest, LossAndResetFollowTheStateTable) {
    Image kept(&rig.device);
    ASSERT_TRUE(Read(kept, UniformRecord(Header(5, 2, 2, 1))));
    kept.DeviceLost();
    EXPECT_EQ(kept.TextureState(), tsReady) << "pictures keep their textures by default";

    Image released(&rig.device);
    // Off by default, as the first image has just shown.
    released.SetReleaseOnLoss(true);
    ASSERT_TRUE(Read(released, UniformRecord(Header(5, 2, 2, 2))));
    released.DeviceLost();
    EXPECT_EQ(released.TextureState(), tsReleased);
    // The two textures of the second image are gone; the one left belongs to the first image.
    EXPECT_EQ(rig.graphics.LiveTextureCount(), 1);

    rig.graphics.faults.createTexture = true;
    released.InitializeTextures();
    EXPECT_EQ(released.TextureState(), tsRecreateFailed);
    // A failed attempt must not be final. Trying again while the device still refuses stays in the
    // same state, and the next attempt succeeds once the device allows it.
    released.InitializeTextures();
    EXPECT_EQ(released.TextureState(), tsRecreateFailed);
    rig.graphics.faults.createTexture = false;
    released.InitializeTextures();
    EXPECT_EQ(released.TextureState(), tsReady);
    // The first image's texture plus the two that were created again.
    EXPECT_EQ(rig.graphics.LiveTextureCount(), 3);
}

// The block ends the image's life before the test does, so that the count can be checked
// afterwards.
TEST_F(ImageTest, DestroyingAnImageReleasesItsTextures) {
    {
        Image image(&rig.device);
        ASSERT_TRUE(Read(image, UniformRecord(Header(5, 2, 2, 3))));
        EXPECT_EQ(rig.graphics.LiveTextureCount(), 3);
    }
    EXPECT_EQ(rig.graphics.LiveTextureCount(), 0);
}

// Needs no device. For each code that has a device format, the way to the format and back must
// return the same code, and both sides must agree on the bytes a pixel takes.
TEST(ImageFormatCodes, DeviceFormatsMapToCodesAndBack) {
    for (int code = 0; code < ImagePixelCodeCount; ++code) {
        const Format f = FormatOfCode(code);
        // This code exists only in records and has no device format, so it cannot make the round
        // trip: Unknown maps to ipcOther.
        if (code == ipcA2R2G2B2) {
            EXPECT_EQ(f, Format::Unknown);
            continue;
        }
        EXPECT_EQ(FormatCodeOf(f), code);
        EXPECT_EQ(FormatBytesPerPixel(f), ImagePixelBytes(code));
    }
    // A depth format is valid on a device but has no pixel code, so it gets the same answer as
    // Unknown.
    EXPECT_EQ(FormatCodeOf(Format::D24S8), ipcOther);
    EXPECT_EQ(FormatCodeOf(Format::Unknown), ipcOther);
}

// ---------------------------------------------------------------------------
// Drawn parts: the clear tiles of large patterns, from the texture's alpha
// ---------------------------------------------------------------------------

using Rects = std::vector<std::array<int, 4>>; // left, top, right, bottom

// Turns the parts into plain arrays that can be compared and printed. It keeps two answers apart:
// an empty list means a map exists and nothing needs drawing, while the rectangle of -1 means
// there is no map.
Rects PartsOf(const Image& image, int pattern) {
    std::span<const TextureRect> parts;
    if (!image.DrawnParts(pattern, parts)) return {{-1, -1, -1, -1}}; // no map
    Rects out;
    for (const TextureRect& r : parts)
        out.push_back({r.left, r.top, r.right, r.bottom});
    return out;
}

// Must equal what PartsOf returns when there is no map.
const Rects kNoMap = {{-1, -1, -1, -1}};

// The members from alpha on have defaults, so a case lists them only when it needs other settings.
// The expected rectangles count from the corner of the pattern's visible area, not of the texture.
struct PartsCase {
    const char* what;
    ImageRecordHeader header;              // A8R8G8B8 records
    // For a second texture, y goes on below the first: row 128 + 5 is row 5 of texture 1 when
    // textures are 128 high.
    std::vector<std::array<int, 2>> shown; // texels (x, y) of alpha 0xFF; the rest 0x00FFFFFF
    std::vector<Rects> expected;           // per pattern
    AlphaLevel alpha = alFull;
    ImageQuality quality = aqHigh;
    // A value of 0 is a switch and not a texel: the whole picture is then opaque.
    std::uint32_t shownTexel = 0xFF808080u;
};

// Tiles are 64 x 64, and a shown texel also counts for the texels around it. At x = 70 the
// neighbours 69 and 71 are in the same tile, so one tile stays; at x = 64 the neighbour 63 is in
// the tile to the left, so both stay and join into 0 to 128. For the cut tiles, the visible area
// of 200 x 100 starts at (28, 14), and its last texel (199, 99) lies in the tile from (192, 64),
// which ends at 200 and 100.
const PartsCase kPartsCases[] = {
    {"all clear: nothing to draw", Header(5, 128, 128, 1), {}, {{}}},
    {"one texel inside a tile keeps that tile only",
     Header(5, 128, 128, 1),
     {{70, 10}},
     {{{64, 0, 128, 64}}}},
    {"a texel on the first column of a tile keeps the tile to its left (filtering)",
     Header(5, 128, 128, 1),
     {{64, 10}},
     {{{0, 0, 128, 64}}}},
    {"a texel on the first row of a tile keeps the tile above",
     Header(5, 128, 128, 1),
     {{10, 64}},
     {{{0, 0, 64, 128}}}},
    {"the ring wraps around the texture's right edge",
     Header(5, 128, 128, 1),
     {{127, 100}},
     {{{0, 64, 128, 128}}}},
    {"the ring wraps around the texture's bottom edge",
     Header(5, 128, 128, 1),
     {{10, 127}},
     {{{0, 0, 64, 128}}}},
    {"runs join downwards only with the same columns",
     Header(5, 128, 128, 1),
     {{10, 10}, {70, 10}, {10, 70}},
     {{{0, 0, 128, 64}, {0, 64, 64, 128}}}},
    {"an opaque picture is one part",
     Header(5, 128, 128, 1),
     {},
     {{{0, 0, 128, 128}}},
     alFull,
     aqHigh,
     0},
    {"the last tiles are cut to the centred visible area",
     Header(5, 256, 128, 1, 256, 128, 200, 100),
     {{28 + 199, 14 + 99}},
     {{{192, 64, 200, 100}}}},
    {"a texel of the next pattern counts for the one beside it",
     Header(5, 256, 128, 1, 128, 128, 128, 128, 2),
     {{128, 5}},
     {{{64, 0, 128, 64}}, {{0, 0, 64, 64}}}},
    {"patterns of the second texture",
     Header(5, 128, 128, 2, 128, 128, 128, 128, 2),
     {{5, 128 + 5}},
     {{}, {{0, 0, 64, 64}}}},
    {"small patterns stay whole", Header(5, 128, 64, 1, 64, 64, 64, 64, 2), {}, {kNoMap, kNoMap}},
    {"a format without alpha shows every texel", Header(5, 128, 128, 1), {}, {kNoMap}, alNone},
    // A4R4G4B4 keeps the top 4 bits: stored alpha 0x0F is 0 in the texture the
    // device draws.
    {"the texture's alpha decides, not the record's",
     Header(5, 128, 128, 1),
     {{70, 10}},
     {{}},
     alFull,
     aqLow,
     0x0F808080u},
    {"the record's own alpha in an 8-bit texture",
     Header(5, 128, 128, 1),
     {{70, 10}},
     {{{64, 0, 128, 64}}},
     alFull,
     aqHigh,
     0x0F808080u},
};

class ImagePartsTable : public ImageTest, public ::testing::WithParamInterface<PartsCase> {};

// Builds the picture from the case, loads it with the case's settings and compares the parts of
// the listed patterns.
TEST_P(ImagePartsTable, ClearTilesAreLeftOut) {
    const PartsCase& c = GetParam();
    const std::size_t w = static_cast<std::size_t>(c.header.TextureWidth);
    // One tall picture with the textures below one another, in the order the record stores its
    // rows.
    std::vector<std::uint32_t> pixels(
        w * static_cast<std::size_t>(c.header.TextureHeight * c.header.TextureCount),
        c.shownTexel == 0 ? 0xFF808080u : 0x00FFFFFFu);
    for (const auto& [x, y] : c.shown)
        pixels[static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x)] = c.shownTexel;
    // The settings go in before the read, since they decide the texture's format and with it the
    // alpha that the parts are worked out from.
    Image image(&rig.device);
    image.SetAlphaLevel(c.alpha);
    image.SetQuality(c.quality);
    ASSERT_TRUE(Read(image, RecordData(c.header, pixels)));
    for (std::size_t p = 0; p < c.expected.size(); ++p)
        EXPECT_EQ(PartsOf(image, static_cast<int>(p)), c.expected[p]) << "pattern " << p;
}

INSTANTIATE_TEST_SUITE_P(Cases, ImagePartsTable, ::testing::ValuesIn(kPartsCases),
                         [](const auto& info) {
                             // Same rule for names as in the fill table: only letters, digits and
                             // underscores, and no two alike.
                             std::string name = info.param.what;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

// The parts are worked out when a record is read and hold only while the texels are known to be
// unchanged. Each step that loses the map is followed by a new read, as otherwise the next step
// would find no map whatever it did.
TEST_F(ImageTest, DrawnPartsLastUntilTheTexelsChange) {
    std::vector<std::uint32_t> pixels(128 * 128, 0x00000000u);
    // Texel (70, 10), well inside the top right tile, so only that tile is expected.
    pixels[10 * 128 + 70] = 0xFFFFFFFFu;
    const auto data = RecordData(Header(5, 128, 128, 1, 128, 128, 128, 128, 1), pixels);
    Image image(&rig.device);
    ASSERT_TRUE(Read(image, data));
    const Rects oneTile = {{64, 0, 128, 64}};
    EXPECT_EQ(PartsOf(image, 0), oneTile);
    // With one pattern in the image, 99 is taken as pattern 0.
    EXPECT_EQ(PartsOf(image, 99), oneTile) << "pattern numbers are clamped";

    TextureLock lock;
    ASSERT_TRUE(image.LockTexture(0, TextureAccessRead, lock));
    ASSERT_TRUE(image.UnlockTexture(0));
    EXPECT_EQ(PartsOf(image, 0), oneTile) << "reading changes nothing";

    // No read flag, so this lock permits writing. Nothing is written here, yet the map must go,
    // because the image cannot see what is done through the pointer.
    ASSERT_TRUE(image.LockTexture(0, 0, lock));
    ASSERT_TRUE(image.UnlockTexture(0));
    EXPECT_EQ(PartsOf(image, 0), kNoMap) << "a write lock may have changed any texel";

    ASSERT_TRUE(Read(image, data));
    EXPECT_EQ(PartsOf(image, 0), oneTile) << "reading the record again maps it again";
    // A small rectangle drops the whole map, not only the tiles it touches.
    ASSERT_TRUE(image.LockTextureRect(0, TextureRect{0, 0, 4, 4}, lock, 0));
    ASSERT_TRUE(image.UnlockTexture(0));
    EXPECT_EQ(PartsOf(image, 0), kNoMap) << "the same for a rectangle";

    // Brings the map back, so that its absence below is the work of FinalizeTextures and not of
    // the lock above.
    ASSERT_TRUE(Read(image, data));
    image.FinalizeTextures();
    EXPECT_EQ(PartsOf(image, 0), kNoMap) << "no textures, no map";
}

} // namespace
} // namespace pyrelume
