// Archive: the reader of the content archive (Brightmoor.bas and archives made by pyrekit).
//
// Holds the name of an archive file, reads its record table, finds records by name
// (ASCII letters compared without case) and reads one record's data into memory:
// the stored payload, decrypted with the archive key when the record is secure and a
// key is set, inflated to exactly its original size and checked against its MD5 digest.
//
// The file is open only while one operation runs, never between operations, and
// LoadRecord always rereads header and table, so the table in memory reflects the
// file as it was at the last read. Every failure is a result (false, -1, a placeholder
// name, 0); nothing throws to the caller and nothing is printed.
//
// The archive file is outside input: every length, count and offset read from it is
// checked against the size of the file before it drives an allocation or a copy.
//
// Relies on zlib (inflate), Md5 and Blowfish.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace pyrelume {

enum OpenModes : int {
    opUpdate = 0,    // read the table if the file exists, else write an empty archive
    opOverwrite = 1, // replace the file with an empty archive
    opReadOnly = 2,  // read the table; a missing file is a failure
};

// One entry of the record table, with the record header it points to.
struct RecordInfo {
    std::string Name;
    std::int32_t Offset = 0;                  // file offset of the 44-byte record header
    std::int32_t RecordType = 0;              // the uint16 type word; 1 = image record
    std::int32_t OriginalSize = 0;            // bytes of data before compression
    std::int32_t StoredSize = 0;              // bytes of the payload as stored
    double ExtraValue = 0.0;                  // carried along, never interpreted
    std::array<std::uint8_t, 16> Checksum{};  // MD5 of the original data
    bool Secure = false;                      // low byte of the secure word non-zero
    std::array<std::uint8_t, 8> InitVector{}; // Blowfish CBC initial chaining value
};

// Why the last LoadRecord failed, for tools that report it; the show ignores it.
enum class LoadStatus {
    Ok,
    CannotOpen,     // the file could not be opened for reading
    BadTable,       // header or record table unreadable or inconsistent with the file
    NotFound,       // no record of that name (or index)
    BadSize,        // OriginalSize or StoredSize impossible for this file
    ShortPayload,   // the file ends before StoredSize payload bytes
    BadZlibStream,  // the payload is not a complete zlib stream
    SizeMismatch,   // the stream inflates to a length other than OriginalSize
    DigestMismatch, // the MD5 digest of the data differs from Checksum
    OutOfMemory,    // a block of the announced size could not be allocated
    StreamRejected, // LoadRecordToStream: the stream took fewer bytes than offered
};

// A short English text for a status, e.g. "digest mismatch".
const char* LoadStatusText(LoadStatus status);

class Archive {
public:
    // Text that RecordNameAt answers for an index out of range.
    static constexpr const char* InvalidRecordName = "[invalid-record-#]";
    // Longest archive key the reader holds, in bytes.
    static constexpr int MaxKeyLength = 57;

    Archive() = default;
    ~Archive();
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;

    // Setting the name clears the opened flag; the file is not touched and the old
    // table stays in memory until the next read.
    const std::string& FileName() const { return fileName; }
    void SetFileName(const std::string& name);

    OpenModes OpenMode() const { return openMode; }
    void SetOpenMode(OpenModes mode) { openMode = mode; }

    // True at once when already opened; otherwise OpenArchive.
    bool EnsureOpen();
    // Opens by OpenMode; the result becomes the opened flag.
    bool OpenArchive();
    bool IsOpen() const { return opened; }

    // These work on the table as last read and never open the file.
    std::int32_t RecordCount() const;
    std::string RecordNameAt(std::int32_t index) const;  // InvalidRecordName out of range
    std::int32_t RecordTypeAt(std::int32_t index) const; // 0 out of range
    std::int32_t FindRecord(std::string_view Key) const; // -1 when absent
    // The whole table entry; nullptr out of range. For tools that list an archive.
    const RecordInfo* RecordInfoAt(std::int32_t index) const;

    // Rereads header and table, then reads, decrypts (secure record with a key set),
    // inflates and checks the named record. On true, data holds exactly OriginalSize
    // bytes and belongs to the caller; on false, data is left empty.
    bool LoadRecord(std::string_view Key, std::vector<std::uint8_t>& data);
    // The same for the entry at index of the reread table, which also reaches entries
    // whose name repeats an earlier one. For tools that check every record.
    bool LoadRecordAt(std::int32_t index, std::vector<std::uint8_t>& data);
    LoadStatus LastLoadStatus() const { return lastStatus; }

    // LoadRecord, then writes the bytes into the stream at position, overwriting what
    // lies there and growing the stream as needed; position ends behind the last
    // byte written (callers rewind before they parse). On a failed read the stream
    // and position are untouched.
    bool LoadRecordToStream(std::string_view Key, std::vector<std::uint8_t>& stream,
                            std::size_t& position);
    // The same into an output stream at its current position; true only if the read
    // succeeded and the stream took every byte.
    bool LoadRecordToStream(std::string_view Key, std::ostream& stream);

    // The archive key for secure records: 1 to MaxKeyLength bytes; a longer key is
    // refused (false) and leaves the key as it was. An empty key clears it. The show
    // never sets a key; the tools do.
    bool SetKey(std::string_view key);
    void ClearKey();
    int KeyLength() const { return keyLength; }

private:
    bool CreateEmpty();
    // Reads header and table from an open file of fileSize bytes.
    bool ReadTable(std::FILE* file, std::int64_t fileSize);
    bool LoadEntry(bool byName, std::string_view Key, std::int32_t index,
                   std::vector<std::uint8_t>& data);

    bool opened = false;
    std::string fileName;
    OpenModes openMode = opUpdate;
    std::vector<RecordInfo> table;
    std::uint32_t signature = 0;
    std::int32_t headerRecordCount = 0;
    std::int32_t tableOffset = 0;
    std::array<std::uint8_t, MaxKeyLength> key{};
    int keyLength = 0;
    LoadStatus lastStatus = LoadStatus::Ok;
};

} // namespace pyrelume
