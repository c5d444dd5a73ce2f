// ImageRecord: the layout of a picture record's data and its pixel formats.
//
// A picture record (record type 1) holds a 33-byte little-endian header followed by the
// raw pixel rows of one or more textures: TextureCount textures one after the other,
// each TextureHeight rows from the top down, each row TextureWidth pixels of the stored
// format with no padding. Pixels are little-endian values whose channels lie, from the
// least significant bit up, in the order blue, green, red, alpha.
//
// This module knows the header, the eleven stored pixel formats (codes 0..10) and the
// two conversions every picture goes through: widening a stored pixel to a 32-bit
// A8R8G8B8 word (each channel rounded, round(v x 255 / (2^n - 1)); a missing channel
// reads as 255) and narrowing an A8R8G8B8 word to a format (each channel cut to its top
// bits). The image list (render/Image) uses it to fill textures, ImageRecordWriter to
// build records, and pyrekit to export them. No graphics code is involved here.
//
// Record data is outside input: ParseImageRecordHeader only reads what it is given,
// and ImageRecordPixelBytes says, without overflow, how many bytes the rows announce.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pyrelume {

// Record type of picture records in the archive table.
constexpr std::int32_t ImageRecordType = 1;
// Size of the header in front of the pixel rows.
constexpr std::size_t ImageRecordHeaderSize = 33;

// Stored pixel format codes (names: channels from the most significant bits down).
enum ImagePixelCode : int {
    ipcR3G3B2 = 0,   // 1 byte: blue 3 (lowest), green 3, red 2
    ipcR5G6B5 = 1,   // 2 bytes
    ipcX8R8G8B8 = 2, // 4 bytes, top byte unused
    ipcX1R5G5B5 = 3, // 2 bytes, top bit unused
    ipcX4R4G4B4 = 4, // 2 bytes, top nibble unused
    ipcA8R8G8B8 = 5, // 4 bytes
    ipcA1R5G5B5 = 6, // 2 bytes
    ipcA4R4G4B4 = 7, // 2 bytes
    ipcA8R3G3B2 = 8, // 2 bytes: low byte as R3G3B2, high byte alpha
    ipcA2R2G2B2 = 9, // 1 byte, 2 bits each
    ipcA8 = 10,      // 1 byte, all alpha
    ipcOther = 11,   // no stored layout; never valid in a record
};

constexpr int ImagePixelCodeCount = 11; // valid codes are 0 .. ImagePixelCodeCount - 1

constexpr bool IsValidImagePixelCode(int code) {
    return code >= 0 && code < ImagePixelCodeCount;
}

// Bytes per stored pixel; 0 for an invalid code.
int ImagePixelBytes(int code);

// Bits of each channel of a code (all 0 for an invalid code).
struct ImageChannelBits {
    int blue = 0;
    int green = 0;
    int red = 0;
    int alpha = 0;
};
ImageChannelBits ImagePixelChannels(int code);

// A short name for messages and tools ("A8R8G8B8"; "invalid" for other codes).
const char* ImagePixelCodeName(int code);

// Stored pixel (its value in the low ImagePixelBytes bytes) -> A8R8G8B8 word.
std::uint32_t UnpackImagePixel(int code, std::uint32_t stored);
// A8R8G8B8 word -> value of the format, each channel cut to its top bits. X8R8G8B8 gets
// 255 in its unused top byte; unused bits of the 16-bit formats stay 0.
std::uint32_t PackImagePixel(int code, std::uint32_t argb);

// A row of `count` stored pixels (little-endian) <-> A8R8G8B8 words. The caller owns
// both buffers; nothing is allocated.
void UnpackImageRow(int code, const std::uint8_t* stored, std::uint32_t* argb, int count);
void PackImageRow(int code, const std::uint32_t* argb, std::uint8_t* stored, int count);

// The 33-byte header, fields in stored order.
struct ImageRecordHeader {
    std::uint8_t PixelFormat = ipcA8R8G8B8;
    std::int32_t PatternWidth = 0;  // 0 or less: the texture width
    std::int32_t PatternHeight = 0; // 0 or less: the texture height
    std::int32_t VisibleWidth = 0;  // 0 or less: the texture width
    std::int32_t VisibleHeight = 0; // 0 or less: the texture height
    std::int32_t PatternCount = 0;  // 0 or less: every cell of every texture
    std::int32_t TextureWidth = 0;  // texels per row, 1 or more
    std::int32_t TextureHeight = 0; // rows per texture, 1 or more
    std::int32_t TextureCount = 1;  // below 0 counts as 0
};

// Reads the header from the first 33 bytes of `data`; false when fewer are given.
// Nothing is validated beyond the length.
bool ParseImageRecordHeader(const std::uint8_t* data, std::size_t size, ImageRecordHeader& header);
// Appends the 33 header bytes to `out`.
void AppendImageRecordHeader(const ImageRecordHeader& header, std::vector<std::uint8_t>& out);

// Bytes of pixel rows the header announces (TextureCount below 0 counting as 0), or -1
// when the code is invalid, a size is below 1 while textures are announced, or the
// product does not fit in 63 bits.
std::int64_t ImageRecordPixelBytes(const ImageRecordHeader& header);

// Tools: the whole picture as RGBA bytes (red, green, blue, alpha per pixel), the
// textures one below the other (TextureWidth x TextureHeight*TextureCount pixels).
// False with a reason for a short or invalid record or one announcing more than
// `maxPixels` pixels.
bool DecodeImageRecord(const std::vector<std::uint8_t>& data, ImageRecordHeader& header,
                       std::vector<std::uint8_t>& rgba, std::string& error,
                       std::int64_t maxPixels = std::int64_t{1} << 28);

} // namespace pyrelume
