// ImageRecord: header parsing and the stored pixel formats of picture records.
#include "archive/ImageRecord.h"

#include <array>
#include <limits>

namespace pyrelume {

namespace {

// One row of the table that every function here indexes by pixel code. The channel bits may add up
// to less than the stored bytes hold, as in X1R5G5B5 with 15 of 16, and the bits left over are the
// topmost ones.
struct CodeInfo {
    int bytes;
    ImageChannelBits bits;
    const char* name;
};

// Channels from the least significant bit up: blue, green, red, alpha.
constexpr std::array<CodeInfo, ImagePixelCodeCount> Codes = {{
    {1, {3, 3, 2, 0}, "R3G3B2"},
    {2, {5, 6, 5, 0}, "R5G6B5"},
    {4, {8, 8, 8, 0}, "X8R8G8B8"},
    {2, {5, 5, 5, 0}, "X1R5G5B5"},
    {2, {4, 4, 4, 0}, "X4R4G4B4"},
    {4, {8, 8, 8, 8}, "A8R8G8B8"},
    {2, {5, 5, 5, 1}, "A1R5G5B5"},
    {2, {4, 4, 4, 4}, "A4R4G4B4"},
    {2, {3, 3, 2, 8}, "A8R3G3B2"},
    {1, {2, 2, 2, 2}, "A2R2G2B2"},
    {1, {0, 0, 0, 8}, "A8"},
}};

// n-bit value -> 0..255, rounded to nearest. The divisor 2^n - 1 is odd, so the exact
// quotient never ends in .5 and plain "add half, divide" is exact rounding.
constexpr std::uint32_t Widen(std::uint32_t v, int bits) {
    // A missing channel has to leave here, since its maximum would be 0 and the division below
    // would divide by it. With 255, formats without alpha come out opaque and A8 comes out white.
    if (bits == 0) return 255;
    const std::uint32_t max = (1u << bits) - 1;
    // Numerator and denominator are doubled so that adding half the divisor stays in integers. For
    // v = 16 in 5 bits, (16 * 510 + 31) / 62 = 132, where the exact value is 131.6.
    return (v * 255 * 2 + max) / (2 * max);
}

constexpr std::uint32_t Mask(int bits) {
    return bits == 0 ? 0 : (1u << bits) - 1;
}

// Builds the value byte by byte, so neither the host's byte order nor alignment matters; the
// header's integers start at odd offsets.
std::int32_t ReadInt32(const std::uint8_t* p) {
    const std::uint32_t v = std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) |
                            (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
    return static_cast<std::int32_t>(v);
}

void AppendInt32(std::int32_t value, std::vector<std::uint8_t>& out) {
    // Shifting the unsigned form keeps negative values well defined: -1 is written as four 0xFF
    // bytes.
    const auto v = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

std::uint32_t ReadStored(const std::uint8_t* p, int bytes) {
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v |= std::uint32_t{p[i]} << (8 * i);
    return v;
}

void WriteStored(std::uint32_t v, std::uint8_t* p, int bytes) {
    for (int i = 0; i < bytes; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

} // namespace

int ImagePixelBytes(int code) {
    return IsValidImagePixelCode(code) ? Codes[code].bytes : 0;
}

ImageChannelBits ImagePixelChannels(int code) {
    return IsValidImagePixelCode(code) ? Codes[code].bits : ImageChannelBits{};
}

// The result points to a string literal, so it stays valid and is not to be freed.
const char* ImagePixelCodeName(int code) {
    return IsValidImagePixelCode(code) ? Codes[code].name : "invalid";
}

// Takes the channels off from the bottom, moving the shift up by each width, and widens them. In
// R5G6B5 the value 0xF800 has blue 0, green 0 and red 31, and with the missing alpha read as 255
// it becomes 0xFFFF0000.
std::uint32_t UnpackImagePixel(int code, std::uint32_t stored) {
    if (!IsValidImagePixelCode(code)) return 0;
    if (code == ipcA8R8G8B8) return stored;
    const ImageChannelBits& b = Codes[code].bits;
    int shift = 0;
    const std::uint32_t blue = (stored >> shift) & Mask(b.blue);
    shift += b.blue;
    const std::uint32_t green = (stored >> shift) & Mask(b.green);
    shift += b.green;
    const std::uint32_t red = (stored >> shift) & Mask(b.red);
    shift += b.red;
    const std::uint32_t alpha = (stored >> shift) & Mask(b.alpha);
    return (Widen(alpha, b.alpha) << 24) | (Widen(red, b.red) << 16) |
           (Widen(green, b.green) << 8) | Widen(blue, b.blue);
}

std::uint32_t PackImagePixel(int code, std::uint32_t argb) {
    if (!IsValidImagePixelCode(code)) return 0;
    if (code == ipcA8R8G8B8) return argb;
    // The table gives this format no alpha bits, so the general path below would leave the top
    // byte 0 instead of 255.
    if (code == ipcX8R8G8B8) return argb | 0xFF000000u;
    const ImageChannelBits& b = Codes[code].bits;
    const std::uint32_t channels[4] = {argb & 0xFFu, (argb >> 8) & 0xFFu, (argb >> 16) & 0xFFu,
                                       argb >> 24};
    const int bits[4] = {b.blue, b.green, b.red, b.alpha};
    std::uint32_t out = 0;
    int shift = 0;
    for (int i = 0; i < 4; ++i) {
        if (bits[i] == 0) continue;
        // Keeps the top bits of the channel. This undoes Widen: 5-bit 16 was widened to 132, and
        // 132 >> 3 is 16 again.
        out |= (channels[i] >> (8 - bits[i])) << shift;
        shift += bits[i];
    }
    return out;
}

// An invalid code leaves the output untouched, and a count of 0 or less converts nothing. The
// caller must supply count times the pixel size in stored bytes and room for count words.
void UnpackImageRow(int code, const std::uint8_t* stored, std::uint32_t* argb, int count) {
    const int bytes = ImagePixelBytes(code);
    if (bytes == 0) return;
    for (int i = 0; i < count; ++i)
        argb[i] = UnpackImagePixel(code, ReadStored(stored + i * bytes, bytes));
}

void PackImageRow(int code, const std::uint32_t* argb, std::uint8_t* stored, int count) {
    const int bytes = ImagePixelBytes(code);
    if (bytes == 0) return;
    for (int i = 0; i < count; ++i)
        WriteStored(PackImagePixel(code, argb[i]), stored + i * bytes, bytes);
}

// One format byte and eight 4-byte integers make up the 33 bytes, hence the offsets 1, 5, 9 and so
// on. When the data is too short, header keeps its old contents.
bool ParseImageRecordHeader(const std::uint8_t* data, std::size_t size, ImageRecordHeader& header) {
    if (data == nullptr || size < ImageRecordHeaderSize) return false;
    header.PixelFormat = data[0];
    header.PatternWidth = ReadInt32(data + 1);
    header.PatternHeight = ReadInt32(data + 5);
    header.VisibleWidth = ReadInt32(data + 9);
    header.VisibleHeight = ReadInt32(data + 13);
    header.PatternCount = ReadInt32(data + 17);
    header.TextureWidth = ReadInt32(data + 21);
    header.TextureHeight = ReadInt32(data + 25);
    header.TextureCount = ReadInt32(data + 29);
    return true;
}

void AppendImageRecordHeader(const ImageRecordHeader& header, std::vector<std::uint8_t>& out) {
    out.push_back(header.PixelFormat);
    for (std::int32_t v :
         {header.PatternWidth, header.PatternHeight, header.VisibleWidth, header.VisibleHeight,
          header.PatternCount, header.TextureWidth, header.TextureHeight, header.TextureCount})
        AppendInt32(v, out);
}

std::int64_t ImageRecordPixelBytes(const ImageRecordHeader& header) {
    const int bytes = ImagePixelBytes(header.PixelFormat);
    if (bytes == 0) return -1;
    const std::int64_t count = header.TextureCount < 0 ? 0 : header.TextureCount;
    // Without textures the sizes don't matter, so this comes before the size check and a 0x0
    // header with no textures is valid. It also keeps the division by count below away from 0.
    if (count == 0) return 0;
    if (header.TextureWidth < 1 || header.TextureHeight < 1) return -1;
    // width x height stays below 2^62; the products with the pixel size and the count
    // are checked before they are formed.
    const std::int64_t texels = std::int64_t{header.TextureWidth} * header.TextureHeight;
    constexpr std::int64_t Max = std::numeric_limits<std::int64_t>::max();
    // Dividing the limit instead of multiplying first keeps signed overflow from happening at all.
    // A single 256x256 texture of 4-byte pixels passes both checks and gives 262144.
    if (texels > Max / bytes) return -1;
    const std::int64_t perTexture = texels * bytes;
    if (perTexture > Max / count) return -1;
    return perTexture * count;
}

// Checks run from cheap to costly, and rgba is replaced only after the last of them. The header is
// filled as soon as it parses, so it can hold new values even when the result is false.
bool DecodeImageRecord(const std::vector<std::uint8_t>& data, ImageRecordHeader& header,
                       std::vector<std::uint8_t>& rgba, std::string& error,
                       std::int64_t maxPixels) {
    if (!ParseImageRecordHeader(data.data(), data.size(), header)) {
        error = "record data shorter than the 33-byte picture header";
        return false;
    }
    if (!IsValidImagePixelCode(header.PixelFormat)) {
        error = "invalid pixel format code " + std::to_string(header.PixelFormat);
        return false;
    }
    // The pixel code is already known to be valid, so a negative result here means a texture size
    // below 1 or a product too large.
    const std::int64_t need = ImageRecordPixelBytes(header);
    if (need < 0) {
        error = "invalid texture size " + std::to_string(header.TextureWidth) + "x" +
                std::to_string(header.TextureHeight);
        return false;
    }
    // The subtraction can't wrap, because parsing has already required at least 33 bytes. Extra
    // bytes after the rows are accepted and ignored.
    if (need > static_cast<std::int64_t>(data.size() - ImageRecordHeaderSize)) {
        error = "pixel rows cut short: " + std::to_string(need) + " bytes announced, " +
                std::to_string(data.size() - ImageRecordHeaderSize) + " present";
        return false;
    }
    const int bytes = ImagePixelBytes(header.PixelFormat);
    const std::int64_t pixels = need / bytes;
    // Must stay ahead of the allocation, which takes four bytes per pixel and so can be four times
    // the size of the stored rows.
    if (pixels > maxPixels) {
        error = "picture too large: " + std::to_string(pixels) + " pixels";
        return false;
    }
    rgba.assign(static_cast<std::size_t>(pixels) * 4, 0);
    const std::uint8_t* src = data.data() + ImageRecordHeaderSize;
    // Rows and textures follow each other without padding, so one running index covers the whole
    // picture.
    for (std::int64_t i = 0; i < pixels; ++i) {
        const std::uint32_t argb =
            UnpackImagePixel(header.PixelFormat, ReadStored(src + i * bytes, bytes));
        std::uint8_t* out = rgba.data() + i * 4;
        // The word is alpha, red, green, blue from the top byte down, while the output wants red
        // first and alpha last.
        out[0] = static_cast<std::uint8_t>(argb >> 16);
        out[1] = static_cast<std::uint8_t>(argb >> 8);
        out[2] = static_cast<std::uint8_t>(argb);
        out[3] = static_cast<std::uint8_t>(argb >> 24);
    }
    return true;
}

} // namespace pyrelume
