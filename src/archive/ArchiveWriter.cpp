/*
 * Builds content archives in memory and writes them to disk without exposing a half-written file.
 * New data is compressed, digested and optionally encrypted into a StoredRecord, while records
 * taken from an existing archive are carried over in their stored form. The collected records keep
 * their order, and Write turns them into header, records and name table in one pass after
 * computing the offsets. All output goes through ReplacingFile, which must be opened, written and
 * committed in that order. Failures come back as false with a text in error.
 */
#include "archive/ArchiveWriter.h"

#include "archive/Archive.h"
#include "archive/ArchiveFormat.h"
#include "archive/Blowfish.h"
#include "archive/Md5.h"
#include "platform/Files.h"

#include <zlib.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <new>
#include <random>

namespace pyrelume {

namespace fmt = archive_format;

namespace {

// Only A to Z are folded, so other bytes, such as those of UTF-8 letters, must match exactly and
// the locale plays no part. "Star.PNG" equals "star.png".
bool SameNameIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
    for (std::size_t i = 0; i < a.size(); ++i)
        if (fold(a[i]) != fold(b[i])) return false;
    return true;
}

// Twelve hex digits carry 48 bits, so a clash with a leftover temporary file is unlikely;
// ReplacingFile::Open still handles one by drawing again.
std::string RandomSuffix() {
    std::random_device device;
    static const char digits[] = "0123456789abcdef";
    std::string suffix;
    for (int i = 0; i < 12; ++i)
        suffix += digits[device() % 16];
    return suffix;
}

// Where a write to path lands: the end of its chain of symbolic links, so that replacing
// the file keeps the author's link (as cp does) instead of putting a file in its place.
std::string FollowLinks(const std::string& path) {
    namespace fs = std::filesystem;
    fs::path current(path);
    // The hop limit ends a circle of links. A path that does not exist is no link either, so a
    // dangling link resolves to the missing file it names, which is then created.
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        if (!fs::is_symlink(current, ec)) break;
        const fs::path next = fs::read_symlink(current, ec);
        if (ec) break;
        // A relative link counts from the folder that holds it, not from the working directory:
        // /a/show.bas pointing to ../b/x.bas becomes /a/../b/x.bas.
        current = next.is_absolute() ? next : current.parent_path() / next;
    }
    return current.string();
}

// A file written under a temporary name beside its target and renamed over the target
// by Commit. Until then the target is untouched; if Commit is never reached or fails,
// the temporary file is removed again. A target that exists must be writable by the
// user (as cp demands; the folder's permission alone would allow the rename), and its
// permission bits and, where the user may set them, its owner and group carry over.
class ReplacingFile {
public:
    explicit ReplacingFile(const std::string& path) : target(FollowLinks(path)) {}
    ~ReplacingFile() { Abandon(); }
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // Checks the target before anything is created, so a refusal leaves the folder as it was. When
    // stat finds no target, keepMode stays false and Commit leaves the new file's mode as it was
    // created.
    bool Open(std::string& error) {
        struct stat old {};
        if (::stat(target.c_str(), &old) == 0) {
            if (S_ISDIR(old.st_mode)) {
                error = "a folder is in its place";
                return false;
            }
            if (::access(target.c_str(), W_OK) != 0) {
                error = std::strerror(errno);
                return false;
            }
            keep = old;
            keepMode = true;
        }
        // Only a name that is already taken earns another try with a fresh suffix. Any other
        // error, such as a missing folder, would repeat, so it ends the loop with errno still set
        // for the message.
        for (int attempt = 0; attempt < 8 && file == nullptr; ++attempt) {
            temp = target + ".tmp-" + RandomSuffix();
            file = platform::CreateNewFile(temp); // never reuse an existing file
            if (file == nullptr && errno != EEXIST) break;
        }
        if (file == nullptr) {
            error =
                std::string("cannot create a temporary file beside it: ") + std::strerror(errno);
            // The name must be forgotten here, or Abandon would remove a file that this object did
            // not create.
            temp.clear();
            return false;
        }
        return true;
    }

    // A failure sticks: after the first short write later calls do nothing and the first errno is
    // kept. Callers may therefore ignore the result and rely on Commit. A size of 0 returns before
    // data is used, so an empty vector's pointer is fine.
    bool Write(const void* data, std::size_t size) {
        if (!ok || size == 0) return ok;
        if (std::fwrite(data, 1, size, file) != size) {
            ok = false;
            writeErrno = errno;
        }
        return ok;
    }

    // Needs a successful Open and may be called once. Buffered bytes may reach the disk only at
    // the flush or the close, so a full disk can first show here; both results are checked before
    // the target is replaced.
    bool Commit(std::string& error) {
        if (ok && std::fflush(file) != 0) {
            ok = false;
            writeErrno = errno;
        }
        const int closed = std::fclose(file);
        // Cleared even when the close failed, since the stream is gone either way and Abandon must
        // not close it twice.
        file = nullptr;
        if (ok && closed != 0) {
            ok = false;
            writeErrno = errno;
        }
        if (!ok) {
            error = std::string("write failed: ") + std::strerror(writeErrno);
            Abandon();
            return false;
        }
        if (keepMode) {
            // The owner first: changing it may clear set-id bits that chmod then restores.
            platform::KeepOwner(target, temp);
            // The mask keeps the permission, set-id and sticky bits and drops the file type:
            // 0100644 becomes 0644.
            if (::chmod(temp.c_str(), keep.st_mode & 07777) != 0) {
                error = std::string("cannot keep the file's permissions: ") + std::strerror(errno);
                Abandon();
                return false;
            }
        }
        // std::filesystem's rename replaces an existing target on every system (the C
        // library's refuses to on some).
        std::error_code renamed;
        std::filesystem::rename(temp, target, renamed);
        if (renamed) {
            error = "cannot replace the file: " + renamed.message();
            Abandon();
            return false;
        }
        // The temporary name no longer exists after the rename; clearing it leaves the destructor
        // nothing to remove.
        temp.clear();
        return true;
    }

private:
    // Safe to repeat, because both members are reset. After a successful Commit it does nothing.
    void Abandon() {
        if (file != nullptr) std::fclose(file);
        file = nullptr;
        if (!temp.empty()) std::remove(temp.c_str());
        temp.clear();
    }

    std::string target;
    std::string temp;
    struct stat keep {};
    // True only when keep was filled from an existing target.
    bool keepMode = false;
    std::FILE* file = nullptr;
    bool ok = true;
    int writeErrno = 0;
};

} // namespace

// Every check and the compression come before record is assigned, so a false return leaves the
// caller's record as it was.
bool ArchiveWriter::MakeRecord(std::string_view name, const std::vector<std::uint8_t>& data,
                               const RecordOptions& options, StoredRecord& record,
                               std::string& error) {
    if (data.empty()) {
        error = "empty data: a record holds at least one byte";
        return false;
    }
    // Sizes are stored as signed 32-bit integers, which caps data at 2147483647 bytes.
    if (data.size() > std::size_t(std::numeric_limits<std::int32_t>::max())) {
        error = "data too large for an archive record";
        return false;
    }
    if (options.Level < 0 || options.Level > 9) {
        error = "compression level must be 0 to 9";
        return false;
    }
    if (options.Key.size() > std::size_t(Archive::MaxKeyLength)) {
        error = "key longer than 57 bytes";
        return false;
    }
    // bound goes into compress2 as the buffer's capacity and comes out as the compressed length.
    // Starting from the worst case means that the buffer cannot be too small.
    uLongf bound = compressBound(uLong(data.size()));
    std::vector<std::uint8_t> payload;
    try {
        payload.resize(bound);
    } catch (const std::bad_alloc&) {
        error = "out of memory";
        return false;
    }
    if (compress2(payload.data(), &bound, data.data(), uLong(data.size()), options.Level) != Z_OK) {
        error = "compression failed";
        return false;
    }
    payload.resize(bound);
    // Data that does not compress grows slightly, so the payload can pass the limit even though
    // the data did not.
    if (payload.size() > std::size_t(std::numeric_limits<std::int32_t>::max())) {
        error = "data too large for an archive record";
        return false;
    }

    record = StoredRecord{};
    record.Name = std::string(name);
    record.RecordType = options.RecordType;
    record.OriginalSize = std::int32_t(data.size());
    record.ExtraValue = options.ExtraValue;
    // The digest covers the original data, because the reader checks it after inflating.
    record.Checksum = Md5::Of(data.data(), data.size());
    // Encryption comes after compression, the reverse of the reader's order; encrypted bytes would
    // hardly shrink. The vector is kept in the record since decryption needs it. Passing a fixed
    // InitVector makes the output repeatable, otherwise each record draws its own.
    if (!options.Key.empty()) {
        if (options.InitVector) {
            record.InitVector = *options.InitVector;
        } else {
            std::random_device device;
            for (auto& byte : record.InitVector)
                byte = std::uint8_t(device());
        }
        const auto* keyBytes = reinterpret_cast<const std::uint8_t*>(options.Key.data());
        Blowfish cipher(keyBytes, options.Key.size(), Blowfish::Schedule::Archive);
        cipher.EncryptCbc(payload.data(), payload.size(), record.InitVector.data());
        record.SecureWord = 1;
    }
    record.Payload = std::move(payload);
    return true;
}

// Appends without looking for an equal name, so duplicates are possible; use Replace to avoid
// adding one.
void ArchiveWriter::Add(StoredRecord record) {
    records.push_back(std::move(record));
}

bool ArchiveWriter::Add(std::string_view name, const std::vector<std::uint8_t>& data,
                        const RecordOptions& options, std::string& error) {
    StoredRecord record;
    if (!MakeRecord(name, data, options, record, error)) return false;
    Add(std::move(record));
    return true;
}

// The first match is overwritten in place and keeps its position in the archive, but takes the new
// record's spelling of the name. Later duplicates stay. Without a match the record goes to the
// end.
void ArchiveWriter::Replace(StoredRecord record) {
    for (StoredRecord& existing : records) {
        if (SameNameIgnoringAsciiCase(existing.Name, record.Name)) {
            existing = std::move(record);
            return;
        }
    }
    Add(std::move(record));
}

// Payloads are neither decrypted nor inflated, so secure records pass through without a key and
// digests are copied unchecked. The writer's records are replaced only after every entry was read;
// a failure leaves them as they were.
bool ArchiveWriter::LoadExisting(const std::string& path, std::string& error) {
    Archive archive;
    archive.SetFileName(path);
    archive.SetOpenMode(opReadOnly);
    if (!archive.OpenArchive()) {
        error = "cannot read the archive's header and record table";
        return false;
    }
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        error = std::strerror(errno);
        return false;
    }
    long fileSize = -1;
    if (std::fseek(file, 0, SEEK_END) == 0) fileSize = std::ftell(file);
    std::vector<StoredRecord> loaded;
    bool ok = fileSize >= 0;
    for (std::int32_t i = 0; ok && i < archive.RecordCount(); ++i) {
        const RecordInfo& info = *archive.RecordInfoAt(i);
        const std::int64_t payloadAt = std::int64_t(info.Offset) + fmt::RecordHeaderSize;
        // With a file of 1000 bytes and a record at 900, the payload starts at 944 and may hold at
        // most 56 bytes. This test precedes the resize, so a damaged size cannot cause a huge
        // allocation.
        if (info.StoredSize < 0 || info.StoredSize > fileSize - payloadAt) {
            error = "record '" + info.Name + "': short payload";
            ok = false;
            break;
        }
        StoredRecord record;
        record.Name = info.Name;
        record.RecordType = std::uint16_t(info.RecordType);
        record.OriginalSize = info.OriginalSize;
        record.ExtraValue = info.ExtraValue;
        record.Checksum = info.Checksum;
        record.InitVector = info.InitVector;
        try {
            record.Payload.resize(std::size_t(info.StoredSize));
        } catch (const std::bad_alloc&) {
            error = "record '" + info.Name + "': out of memory";
            ok = false;
            break;
        }
        // The whole secure word, high byte included, is copied as it was.
        std::uint8_t word[2];
        if (std::fseek(file, long(info.Offset + fmt::SecureAt), SEEK_SET) != 0 ||
            std::fread(word, 1, 2, file) != 2 || std::fseek(file, long(payloadAt), SEEK_SET) != 0 ||
            std::fread(record.Payload.data(), 1, record.Payload.size(), file) !=
                record.Payload.size()) {
            error = "record '" + info.Name + "': short payload";
            ok = false;
            break;
        }
        record.SecureWord = fmt::GetU16(word);
        loaded.push_back(std::move(record));
    }
    std::fclose(file);
    if (!ok) {
        // Failures inside the loop set their own text, so an empty error means that the file size
        // was not obtained.
        if (error.empty()) error = "cannot determine the file size";
        return false;
    }
    records = std::move(loaded);
    return true;
}

// Payloads of 100 and 50 bytes named "a" and "bc" land at 12 and 156 (12 + 44 + 100), the table at
// 250, and its entries of 9 and 10 bytes end the file at 269. An archive that is too large is
// refused before the disk is touched.
bool ArchiveWriter::Write(const std::string& path, std::string& error) const {
    // Lay the file out first: header, records back to back, table behind them.
    std::int64_t position = fmt::HeaderSize;
    std::vector<std::int32_t> offsets;
    offsets.reserve(records.size());
    for (const StoredRecord& record : records) {
        // The cast cannot overflow: position was checked at the end of the previous round.
        offsets.push_back(std::int32_t(position));
        position += fmt::RecordHeaderSize + std::int64_t(record.Payload.size());
        if (position > std::numeric_limits<std::int32_t>::max()) {
            error = "archive larger than 2 GiB";
            return false;
        }
    }
    const std::int64_t tableOffset = position;
    // Each entry is a 4-byte name length, the name without a terminator, and a 4-byte offset.
    for (const StoredRecord& record : records)
        position += 8 + std::int64_t(record.Name.size());
    if (position > std::numeric_limits<std::int32_t>::max() ||
        records.size() > std::size_t(std::numeric_limits<std::int32_t>::max())) {
        error = "archive larger than 2 GiB";
        return false;
    }

    ReplacingFile file(path);
    if (!file.Open(error)) return false;

    std::uint8_t header[fmt::HeaderSize];
    fmt::PutU32(header, fmt::Signature);
    fmt::PutI32(header + 4, std::int32_t(records.size()));
    fmt::PutI32(header + 8, std::int32_t(tableOffset));
    // Results of the writes are not checked here, because Commit reports the first failure.
    file.Write(header, sizeof header);
    for (const StoredRecord& record : records) {
        std::uint8_t raw[fmt::RecordHeaderSize] = {};
        fmt::PutU16(raw + fmt::RecordTypeAt, record.RecordType);
        fmt::PutI32(raw + fmt::OriginalSizeAt, record.OriginalSize);
        fmt::PutI32(raw + fmt::StoredSizeAt, std::int32_t(record.Payload.size()));
        fmt::PutF64(raw + fmt::ExtraValueAt, record.ExtraValue);
        std::memcpy(raw + fmt::ChecksumAt, record.Checksum.data(), record.Checksum.size());
        fmt::PutU16(raw + fmt::SecureAt, record.SecureWord);
        std::memcpy(raw + fmt::InitVectorAt, record.InitVector.data(), record.InitVector.size());
        file.Write(raw, sizeof raw);
        file.Write(record.Payload.data(), record.Payload.size());
    }
    // Entries follow the order of records, which pairs each name with the offset computed for it
    // above.
    for (std::size_t i = 0; i < records.size(); ++i) {
        std::uint8_t word[4];
        fmt::PutI32(word, std::int32_t(records[i].Name.size()));
        file.Write(word, 4);
        file.Write(records[i].Name.data(), records[i].Name.size());
        fmt::PutI32(word, offsets[i]);
        file.Write(word, 4);
    }
    return file.Commit(error);
}

// A size of 0 produces an empty file. On failure an existing file keeps its old content.
bool WriteFileReplacing(const std::string& path, const void* data, std::size_t size,
                        std::string& error) {
    ReplacingFile file(path);
    if (!file.Open(error)) return false;
    file.Write(data, size);
    return file.Commit(error);
}

} // namespace pyrelume
