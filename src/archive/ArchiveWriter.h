// ArchiveWriter: builds content archives that Archive reads.
//
// Collects records in memory, each compressed with zlib at a chosen level and, for a
// secure record, encrypted with Blowfish in CBC mode under the archive key schedule,
// then writes header, records and table in one go. The file is written under a
// temporary name in the target's folder and renamed over the target only when it is
// complete, so a failed write never leaves a half-written archive behind.
//
// Used by pyrekit and by tests; the show never writes archives. Relies on zlib, Md5,
// Blowfish and Archive (to copy the records of an existing archive unchanged).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pyrelume {

// One record as it will be stored: the record header's fields and the payload.
struct StoredRecord {
    std::string Name;
    std::uint16_t RecordType = 0;
    std::int32_t OriginalSize = 0;
    double ExtraValue = 0.0;
    std::array<std::uint8_t, 16> Checksum{};
    std::uint16_t SecureWord = 0; // 1 for an encrypted payload
    std::array<std::uint8_t, 8> InitVector{};
    std::vector<std::uint8_t> Payload; // StoredSize is its length
};

// How one record is made from its data.
struct RecordOptions {
    std::uint16_t RecordType = 0;
    int Level = 9;   // zlib compression level, 0 to 9
    std::string Key; // empty: plain record; else secure, 1 to 57 bytes
    std::optional<std::array<std::uint8_t, 8>> InitVector; // none: a random one
    double ExtraValue = 0.0;
};

class ArchiveWriter {
public:
    // Compresses (and encrypts) data into a record. False with a reason for empty data,
    // a level outside 0..9 or a key longer than 57 bytes.
    static bool MakeRecord(std::string_view name, const std::vector<std::uint8_t>& data,
                           const RecordOptions& options, StoredRecord& record, std::string& error);

    // Appends a record; names may repeat (the reader finds the first).
    void Add(StoredRecord record);
    bool Add(std::string_view name, const std::vector<std::uint8_t>& data,
             const RecordOptions& options, std::string& error);
    // Replaces the first record whose name matches without regard to ASCII case, in its
    // place, or appends when there is none.
    void Replace(StoredRecord record);

    // Takes every record of an existing archive as stored, without decrypting or
    // inflating it. False with a reason when the archive or a record cannot be read.
    bool LoadExisting(const std::string& path, std::string& error);

    const std::vector<StoredRecord>& Records() const { return records; }
    void Clear() { records.clear(); }

    // Writes the archive to path (header, records in order, table at the end).
    bool Write(const std::string& path, std::string& error) const;

private:
    std::vector<StoredRecord> records;
};

// Writes size bytes to path the same way Write does: into a temporary file beside it,
// renamed over path only when every byte is out. An existing file must be writable by
// the user and keeps its permission bits (and its owner where the user may keep it); a
// symbolic link stays a link and its target is replaced. False with a reason otherwise,
// and path is then as it was.
bool WriteFileReplacing(const std::string& path, const void* data, std::size_t size,
                        std::string& error);

} // namespace pyrelume
