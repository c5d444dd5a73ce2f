// ArchiveFormat: the fixed numbers of the content archive's file layout and the
// little-endian field access that reader and writer share.
//
// Layout: a 12-byte header (signature, record count, table offset), records of a
// 44-byte record header plus payload, and a table of (name, offset) entries. All
// integers little-endian; the float64 of the record header sits unaligned at byte 10.
#pragma once

#include <cstdint>
#include <cstring>

namespace pyrelume::archive_format {

constexpr std::uint32_t Signature = 0x62445341; // "ASDb" in file order
constexpr int HeaderSize = 12;
constexpr int RecordHeaderSize = 44;
// Smallest table entry: a name length of 0 and an offset.
constexpr int MinTableEntrySize = 8;
constexpr int ImageRecordType = 1;

// Byte positions inside the record header.
constexpr int RecordTypeAt = 0;
constexpr int OriginalSizeAt = 2;
constexpr int StoredSizeAt = 6;
constexpr int ExtraValueAt = 10;
constexpr int ChecksumAt = 18;
constexpr int SecureAt = 34;
constexpr int InitVectorAt = 36;

// Deflate turns one stored byte into at most 1032 bytes (two one-bit codes for a
// 258-byte match), so a record claiming more than this per stored byte is damaged.
constexpr std::int64_t MaxInflateRatio = 1032;

inline std::uint16_t GetU16(const std::uint8_t* p) {
    return std::uint16_t(p[0] | p[1] << 8);
}
inline std::uint32_t GetU32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}
inline std::int32_t GetI32(const std::uint8_t* p) {
    return std::int32_t(GetU32(p));
}
inline double GetF64(const std::uint8_t* p) {
    std::uint64_t bits = std::uint64_t(GetU32(p)) | std::uint64_t(GetU32(p + 4)) << 32;
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

inline void PutU16(std::uint8_t* p, std::uint16_t v) {
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}
inline void PutU32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = std::uint8_t(v >> (8 * i));
}
inline void PutI32(std::uint8_t* p, std::int32_t v) {
    PutU32(p, std::uint32_t(v));
}
inline void PutF64(std::uint8_t* p, double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    PutU32(p, std::uint32_t(bits));
    PutU32(p + 4, std::uint32_t(bits >> 32));
}

} // namespace pyrelume::archive_format
