// Helpers for the archive tests: a scratch folder, whole-file reads and writes, and an
// encoder of archive bytes written here independently of ArchiveWriter, so that tests
// can lay out records and table freely (table first, gaps, damaged fields) and so that
// the reader is checked against the layout itself, not only against our writer.
#pragma once

#include "ScratchFolder.h"

#include "archive/Md5.h"

#include <zlib.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace pyrelume::archive_test {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

using pyrelume::testing::ScratchFolder;

inline Bytes ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline Bytes BytesOf(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// Data that compresses well but is not trivial: n bytes of a repeating sentence.
inline Bytes SampleData(std::size_t n, std::uint8_t seed = 0) {
    const std::string sentence = "Sparks rise over Brightmoor palace and fall as gold rain. ";
    Bytes data(n);
    for (std::size_t i = 0; i < n; ++i)
        data[i] = std::uint8_t(sentence[i % sentence.size()] + seed);
    return data;
}

inline Bytes Deflate(const Bytes& data, int level = 6) {
    uLongf size = compressBound(uLong(data.size()));
    Bytes out(size);
    compress2(out.data(), &size, data.data(), uLong(data.size()), level);
    out.resize(size);
    return out;
}

inline void PutLe(Bytes& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(std::uint8_t(value >> (8 * i)));
}

// One record as the test lays it down: every header field is set explicitly.
struct RawRecord {
    std::string name;
    std::uint16_t type = 0;
    std::int32_t originalSize = 0;
    std::int32_t storedSize = 0;
    double extraValue = 0.0;
    std::array<std::uint8_t, 16> checksum{};
    std::uint16_t secureWord = 0;
    std::array<std::uint8_t, 8> initVector{};
    Bytes payload; // written as is, whatever storedSize says

    // A plain record of data, with consistent sizes and digest.
    static RawRecord Plain(const std::string& name, const Bytes& data) {
        RawRecord r;
        r.name = name;
        r.payload = Deflate(data);
        r.originalSize = std::int32_t(data.size());
        r.storedSize = std::int32_t(r.payload.size());
        r.checksum = Md5::Of(data.data(), data.size());
        return r;
    }
};

// Lays out header, then the table directly behind it, then the records in order.
inline Bytes EncodeArchive(const std::vector<RawRecord>& records) {
    std::size_t tableSize = 0;
    for (const RawRecord& r : records)
        tableSize += 8 + r.name.size();
    Bytes out;
    PutLe(out, 0x62445341, 4);
    PutLe(out, records.size(), 4);
    PutLe(out, 12, 4);
    std::uint64_t at = 12 + tableSize;
    for (const RawRecord& r : records) {
        PutLe(out, r.name.size(), 4);
        out.insert(out.end(), r.name.begin(), r.name.end());
        PutLe(out, at, 4);
        at += 44 + r.payload.size();
    }
    for (const RawRecord& r : records) {
        PutLe(out, r.type, 2);
        PutLe(out, std::uint32_t(r.originalSize), 4);
        PutLe(out, std::uint32_t(r.storedSize), 4);
        std::uint64_t bits;
        static_assert(sizeof bits == sizeof r.extraValue);
        std::memcpy(&bits, &r.extraValue, sizeof bits);
        PutLe(out, bits, 8);
        out.insert(out.end(), r.checksum.begin(), r.checksum.end());
        PutLe(out, r.secureWord, 2);
        out.insert(out.end(), r.initVector.begin(), r.initVector.end());
        out.insert(out.end(), r.payload.begin(), r.payload.end());
    }
    return out;
}

// Little-endian field access on a file image, for damaging one field.
inline void SetI32(Bytes& bytes, std::size_t at, std::int32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + std::size_t(i)] = std::uint8_t(std::uint32_t(value) >> (8 * i));
}

} // namespace pyrelume::archive_test
