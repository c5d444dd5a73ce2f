/*
 * Reads a record archive through C stdio and hands out single records as checked byte blocks.
 * ReadTable parses the header, the name table and the record headers into entries in memory, which
 * the lookup methods then search without touching the file. The public load calls meet in
 * LoadEntry, which rereads that table, bounds the sizes, reads the payload, decrypts it if needed,
 * inflates it and compares the MD5 digest, in that order. Opening and loading share the one table,
 * so either can replace what earlier lookups saw.
 */
#include "archive/Archive.h"

#include "archive/ArchiveFormat.h"
#include "archive/Blowfish.h"
#include "archive/Md5.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <ostream>

namespace pyrelume {

namespace fmt = archive_format;

namespace {

// The file of one operation, closed when the operation ends.
class ReadFile {
public:
    // Leaves either an open file at its start with a known size, or a null handle. A file whose
    // length cannot be measured counts as not open, because the bounds checks need that length.
    explicit ReadFile(const std::string& name) : file(std::fopen(name.c_str(), "rb")) {
        if (file == nullptr) return;
        if (std::fseek(file, 0, SEEK_END) == 0) size = std::ftell(file);
        if (size < 0 || std::fseek(file, 0, SEEK_SET) != 0) Close();
    }
    ~ReadFile() { Close(); }
    ReadFile(const ReadFile&) = delete;
    ReadFile& operator=(const ReadFile&) = delete;

    bool IsOpen() const { return file != nullptr; }
    std::FILE* Handle() const { return file; }
    std::int64_t Size() const { return size; }
    // Resetting the handle makes a second call harmless: LoadEntry closes early and the destructor
    // calls this again. The size stays readable afterwards.
    void Close() {
        if (file != nullptr) std::fclose(file);
        file = nullptr;
    }

private:
    std::FILE* file = nullptr;
    std::int64_t size = -1;
};

bool ReadAt(std::FILE* file, std::int64_t offset, void* into, std::size_t count) {
    if (std::fseek(file, long(offset), SEEK_SET) != 0) return false;
    return std::fread(into, 1, count, file) == count;
}

bool ReadExactly(std::FILE* file, void* into, std::size_t count) {
    return std::fread(into, 1, count, file) == count;
}

// Folds A to Z whatever the locale: 'Q' is 16 past 'A' and becomes 'q'. Other bytes pass through
// and must match exactly.
char FoldAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

bool SameNameIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
    return true;
}

// Inflates a whole zlib stream into exactly out.size() bytes. Never writes past the
// end of out: when the block is full, one scratch byte tells whether the stream holds
// more data than announced.
LoadStatus InflateExactly(const std::vector<std::uint8_t>& stored, std::vector<std::uint8_t>& out) {
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) return LoadStatus::OutOfMemory;
    zs.next_in = const_cast<Bytef*>(stored.data());
    zs.avail_in = uInt(stored.size());
    zs.next_out = out.data();
    zs.avail_out = uInt(out.size());
    int ret = inflate(&zs, Z_FINISH);
    LoadStatus status = LoadStatus::Ok;
    // With out.size() 10 and a stream of 12 bytes, the first call fills all 10 and stops short of
    // the end; the second puts byte 11 into scratch, avail_out drops to 0 and the result is
    // SizeMismatch. If scratch stays empty, ret decides below whether the stream finished or was
    // cut off.
    if (ret != Z_STREAM_END && zs.avail_out == 0 && (ret == Z_OK || ret == Z_BUF_ERROR)) {
        std::uint8_t scratch = 0;
        zs.next_out = &scratch;
        zs.avail_out = 1;
        ret = inflate(&zs, Z_FINISH);
        if (zs.avail_out == 0) status = LoadStatus::SizeMismatch;
    }
    if (status == LoadStatus::Ok) {
        if (ret != Z_STREAM_END)
            status = LoadStatus::BadZlibStream;
        else if (zs.total_out != out.size() || zs.total_out == 0)
            status = LoadStatus::SizeMismatch;
    }
    inflateEnd(&zs);
    return status;
}

} // namespace

const char* LoadStatusText(LoadStatus status) {
    switch (status) {
    case LoadStatus::Ok:
        return "ok";
    case LoadStatus::CannotOpen:
        return "cannot open the file for reading";
    case LoadStatus::BadTable:
        return "damaged header or record table";
    case LoadStatus::NotFound:
        return "record not found";
    case LoadStatus::BadSize:
        return "record sizes impossible for this file";
    case LoadStatus::ShortPayload:
        return "short payload: the file ends inside the record";
    case LoadStatus::BadZlibStream:
        return "bad zlib stream";
    case LoadStatus::SizeMismatch:
        return "size mismatch: inflated length differs from the record";
    case LoadStatus::DigestMismatch:
        return "digest mismatch";
    case LoadStatus::OutOfMemory:
        return "out of memory";
    case LoadStatus::StreamRejected:
        return "the output did not take every byte";
    }
    return "unknown failure";
}

Archive::~Archive() {
    ClearKey();
}

void Archive::SetFileName(const std::string& name) {
    fileName = name;
    opened = false;
}

bool Archive::EnsureOpen() {
    return opened || OpenArchive();
}

bool Archive::OpenArchive() {
    bool result = false;
    try {
        switch (openMode) {
        case opUpdate: {
            // The probe separates a missing file from an unreadable one, which ReadFile does not
            // report. errno is tested right after the failed fopen, before another call can change
            // it.
            std::FILE* probe = std::fopen(fileName.c_str(), "rb");
            if (probe != nullptr) {
                std::fclose(probe);
                table.clear();
                ReadFile file(fileName);
                result = file.IsOpen() && ReadTable(file.Handle(), file.Size());
            } else if (errno == ENOENT) {
                // Only a file that is truly missing is created; one that exists but
                // cannot be read is left alone and the open fails.
                result = CreateEmpty();
            } else {
                table.clear();
            }
            break;
        }
        case opOverwrite:
            result = CreateEmpty();
            break;
        case opReadOnly: {
            table.clear();
            ReadFile file(fileName);
            result = file.IsOpen() && ReadTable(file.Handle(), file.Size());
            break;
        }
        }
    } catch (...) {
        table.clear();
        result = false;
    }
    opened = result;
    return result;
}

// Writes a header alone, with count 0 and table offset 12. The table then starts exactly at the
// end of the 12-byte file, which ReadTable accepts as an archive without records.
bool Archive::CreateEmpty() {
    signature = fmt::Signature;
    headerRecordCount = 0;
    tableOffset = fmt::HeaderSize;
    std::FILE* file = std::fopen(fileName.c_str(), "wb");
    if (file == nullptr) return false;
    std::uint8_t header[fmt::HeaderSize];
    fmt::PutU32(header, signature);
    fmt::PutI32(header + 4, headerRecordCount);
    fmt::PutI32(header + 8, tableOffset);
    bool ok = std::fwrite(header, 1, sizeof header, file) == sizeof header;
    // fclose stands first so that it runs even after a failed write. Its result counts because
    // buffered bytes may reach the disk only here.
    ok = (std::fclose(file) == 0) && ok;
    table.clear();
    return ok;
}

bool Archive::ReadTable(std::FILE* file, std::int64_t fileSize) {
    table.clear();
    std::uint8_t header[fmt::HeaderSize];
    if (!ReadAt(file, 0, header, sizeof header)) return false;
    signature = fmt::GetU32(header);
    headerRecordCount = fmt::GetI32(header + 4);
    tableOffset = fmt::GetI32(header + 8);

    // A count or offset the file cannot hold is rejected before anything is sized
    // from it: every entry takes at least a name length and an offset.
    if (tableOffset < 0 || tableOffset > fileSize || headerRecordCount < 0 ||
        headerRecordCount > (fileSize - tableOffset) / fmt::MinTableEntrySize)
        return false;
    // Offset and count are now known to fit: in a 100-byte file with the table at 60, a count
    // above 40 / 8 = 5 has been refused.
    if (std::fseek(file, long(tableOffset), SEEK_SET) != 0) return false;

    // Entries are added as they are read rather than sized from the count up front, so
    // memory follows the bytes actually present, not the number the header claims.
    std::vector<RecordInfo> entries;
    // Tracked alongside the reads so that each name length can be held against the bytes left: in
    // a 100-byte file, with position 64 behind the length word, a name of 37 bytes is refused
    // before the resize.
    std::int64_t position = tableOffset;
    for (std::int32_t i = 0; i < headerRecordCount; ++i) {
        RecordInfo& entry = entries.emplace_back();
        std::uint8_t word[4];
        if (!ReadExactly(file, word, 4)) return false;
        const std::int32_t length = fmt::GetI32(word);
        position += 4;
        if (length < 0 || length > fileSize - position) return false;
        entry.Name.resize(std::size_t(length));
        if (length > 0 && !ReadExactly(file, entry.Name.data(), std::size_t(length))) return false;
        position += length;
        if (!ReadExactly(file, word, 4)) return false;
        entry.Offset = fmt::GetI32(word);
        position += 4;
    }
    // The move waits until all names and offsets are read, so a failure above leaves the table
    // empty, not half filled.
    table = std::move(entries);

    // The record headers: a failure keeps the names and offsets and whatever headers
    // were read before it.
    for (RecordInfo& entry : table) {
        // For a file shorter than 44 bytes the limit is negative and every offset fails. LoadEntry
        // relies on this test when it subtracts the payload position from the file size.
        if (entry.Offset < 0 || entry.Offset > fileSize - fmt::RecordHeaderSize) return false;
        std::uint8_t raw[fmt::RecordHeaderSize];
        if (!ReadAt(file, entry.Offset, raw, sizeof raw)) return false;
        entry.RecordType = fmt::GetU16(raw + fmt::RecordTypeAt);
        entry.OriginalSize = fmt::GetI32(raw + fmt::OriginalSizeAt);
        entry.StoredSize = fmt::GetI32(raw + fmt::StoredSizeAt);
        entry.ExtraValue = fmt::GetF64(raw + fmt::ExtraValueAt);
        std::memcpy(entry.Checksum.data(), raw + fmt::ChecksumAt, entry.Checksum.size());
        entry.Secure = raw[fmt::SecureAt] != 0; // the high byte of the word is ignored
        std::memcpy(entry.InitVector.data(), raw + fmt::InitVectorAt, entry.InitVector.size());
    }
    return true;
}

std::int32_t Archive::RecordCount() const {
    return std::int32_t(table.size());
}

// The pointer goes stale once the next open or load clears the table, so it must not be kept
// across such a call.
const RecordInfo* Archive::RecordInfoAt(std::int32_t index) const {
    if (index < 0 || index >= RecordCount()) return nullptr;
    return &table[std::size_t(index)];
}

std::string Archive::RecordNameAt(std::int32_t index) const {
    const RecordInfo* entry = RecordInfoAt(index);
    return entry != nullptr ? entry->Name : std::string(InvalidRecordName);
}

std::int32_t Archive::RecordTypeAt(std::int32_t index) const {
    const RecordInfo* entry = RecordInfoAt(index);
    return entry != nullptr ? entry->RecordType : 0;
}

std::int32_t Archive::FindRecord(std::string_view Key) const {
    for (std::size_t i = 0; i < table.size(); ++i)
        if (SameNameIgnoringAsciiCase(table[i].Name, Key)) return std::int32_t(i);
    return -1;
}

bool Archive::LoadRecord(std::string_view Key, std::vector<std::uint8_t>& data) {
    return LoadEntry(true, Key, -1, data);
}

bool Archive::LoadRecordAt(std::int32_t index, std::vector<std::uint8_t>& data) {
    return LoadEntry(false, {}, index, data);
}

bool Archive::LoadEntry(bool byName, std::string_view Key, std::int32_t index,
                        std::vector<std::uint8_t>& data) {
    data.clear();
    data.shrink_to_fit();
    try {
        ReadFile file(fileName);
        if (!file.IsOpen()) {
            lastStatus = LoadStatus::CannotOpen;
            return false;
        }
        if (!ReadTable(file.Handle(), file.Size())) {
            lastStatus = LoadStatus::BadTable;
            return false;
        }
        // The lookup runs on the table just reread, so Key must not be a view of a name in the old
        // table, which ReadTable has already cleared. A name not found gives -1 and fails the
        // range test below.
        if (byName) index = FindRecord(Key);
        if (index < 0 || index >= RecordCount()) {
            lastStatus = LoadStatus::NotFound;
            return false;
        }
        const RecordInfo& entry = table[std::size_t(index)];

        // Sizes are checked against the file before they size any block: the stored
        // block must lie inside the file, and the inflated one within what deflate can
        // make of it.
        if (entry.StoredSize < 0 || entry.OriginalSize <= 0 ||
            entry.OriginalSize > std::int64_t(entry.StoredSize) * fmt::MaxInflateRatio) {
            // A StoredSize of 10 allows an OriginalSize of at most 10320, and a StoredSize of 0
            // always ends here. The product is taken in 64 bits because it can pass the int32
            // range.
            lastStatus = LoadStatus::BadSize;
            return false;
        }
        // ReadTable has made sure that the whole record header lies in the file, so the difference
        // below is not negative. In a 200-byte file, a record at 100 has its payload at 144 and
        // may store up to 56 bytes.
        const std::int64_t payloadAt = std::int64_t(entry.Offset) + fmt::RecordHeaderSize;
        if (entry.StoredSize > file.Size() - payloadAt) {
            lastStatus = LoadStatus::ShortPayload;
            return false;
        }
        std::vector<std::uint8_t> stored(std::size_t(entry.StoredSize));
        if (!ReadAt(file.Handle(), payloadAt, stored.data(), stored.size())) {
            lastStatus = LoadStatus::ShortPayload;
            return false;
        }
        file.Close();

        // Decryption works in place and must precede inflating, since the writer compresses first
        // and encrypts second. Without a key, a secure payload goes on as stored and the zlib and
        // digest checks decide.
        if (entry.Secure && keyLength > 0) {
            Blowfish cipher(key.data(), std::size_t(keyLength), Blowfish::Schedule::Archive);
            cipher.DecryptCbc(stored.data(), stored.size(), entry.InitVector.data());
        }

        std::vector<std::uint8_t> inflated(std::size_t(entry.OriginalSize));
        lastStatus = InflateExactly(stored, inflated);
        if (lastStatus != LoadStatus::Ok) return false;
        stored = {};

        // The digest covers the original data, so it also catches a stream that inflates to the
        // right length with wrong content.
        if (Md5::Of(inflated.data(), inflated.size()) != entry.Checksum) {
            lastStatus = LoadStatus::DigestMismatch;
            return false;
        }
        data = std::move(inflated);
        return true;
    } catch (const std::bad_alloc&) {
        lastStatus = LoadStatus::OutOfMemory;
    } catch (...) {
        lastStatus = LoadStatus::BadTable;
    }
    data.clear();
    return false;
}

bool Archive::LoadRecordToStream(std::string_view Key, std::vector<std::uint8_t>& stream,
                                 std::size_t& position) {
    std::vector<std::uint8_t> data;
    if (!LoadRecord(Key, data)) return false;
    try {
        // Grows but never shrinks: a 10-byte stream with position 8 and 5 new bytes becomes 13
        // long, while position 2 leaves it at 10. A position beyond the end gives a gap that
        // resize fills with zeros. Growing comes before copying, so a failed allocation leaves
        // stream and position as they were.
        if (stream.size() < position + data.size()) stream.resize(position + data.size());
        std::copy(data.begin(), data.end(), stream.begin() + std::ptrdiff_t(position));
        position += data.size();
        return true;
    } catch (...) {
        lastStatus = LoadStatus::StreamRejected;
        return false;
    }
}

bool Archive::LoadRecordToStream(std::string_view Key, std::ostream& stream) {
    std::vector<std::uint8_t> data;
    if (!LoadRecord(Key, data)) return false;
    try {
        stream.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
        if (stream) return true;
    } catch (...) {
    }
    lastStatus = LoadStatus::StreamRejected;
    return false;
}

// The length is tested before the old key is wiped, so a refused key changes nothing. Wiping
// before the copy leaves no tail of a longer old key behind a shorter new one.
bool Archive::SetKey(std::string_view newKey) {
    if (newKey.size() > std::size_t(MaxKeyLength)) return false;
    ClearKey();
    std::memcpy(key.data(), newKey.data(), newKey.size());
    keyLength = int(newKey.size());
    return true;
}

void Archive::ClearKey() {
    // Writing through a volatile pointer keeps the compiler from dropping stores to a member that
    // is not read again, as in the destructor. The whole array is cleared, whatever keyLength
    // says.
    volatile std::uint8_t* bytes = key.data();
    for (std::size_t i = 0; i < key.size(); ++i)
        bytes[i] = 0;
    keyLength = 0;
}

} // namespace pyrelume
