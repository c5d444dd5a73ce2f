// The archive reader: open modes and the empty archive, table lookups, record reads and
// their failures on damaged or hostile files, keys and secure records, and the rule
// that the file is open only during one operation.
#include "archive/Archive.h"

#include "ArchiveTestSupport.h"
#include "ResourceLimits.h"
#include "archive/ArchiveWriter.h"
#include "archive/Blowfish.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <streambuf>

// The sanitizers reserve terabytes of address space when they start, so under them a
// limit on the address space would stop the sanitizer itself: there the bound is the
// sanitizer's own limit on one allocation, for the whole program, and a larger request
// ends the program with a report of where it was made.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ARCHIVE_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ARCHIVE_TEST_SANITIZED 1
#endif
#endif
#ifdef ARCHIVE_TEST_SANITIZED
extern "C" const char* __asan_default_options() {
    return "max_allocation_size_mb=64";
}
extern "C" const char* __tsan_default_options() {
    return "max_allocation_size_mb=64";
}
#endif

namespace pyrelume {
namespace {

using namespace archive_test;

// The whole file is its 12-byte header: four signature bytes, the record count at 4 (here 0) and
// the table offset at 8, low byte first, so 0x0C is 12 and the table of no entries would begin
// right behind the header.
const Bytes EmptyArchive = {0x41, 0x53, 0x44, 0x62, 0, 0, 0, 0, 0x0C, 0, 0, 0};

// Each test runs on a fixture object of its own, so no test meets the files another one wrote.
class ArchiveTest : public ::testing::Test {
protected:
    // Stores the name and the mode but reads nothing. A test has to follow it with OpenArchive,
    // EnsureOpen or a record load, each of which goes to the file by itself.
    void Open(Archive& archive, const std::string& name, OpenModes mode = opReadOnly) {
        archive.SetFileName(folder / name);
        archive.SetOpenMode(mode);
    }
    // Joined with a name by "/", it gives the path that the archive, the byte helpers and the
    // filesystem calls share.
    ScratchFolder folder;
};

// ---------------------------------------------------------------------------
// Open modes and the empty archive
// ---------------------------------------------------------------------------

TEST_F(ArchiveTest, UpdateOnAMissingFileWritesTheEmpty12ByteArchive) {
    Archive archive;
    Open(archive, "Brightmoor.bas", opUpdate);
    // Under opUpdate a missing file is no failure: this call writes the empty archive and then
    // counts as open.
    ASSERT_TRUE(archive.EnsureOpen());
    EXPECT_TRUE(archive.IsOpen());
    EXPECT_EQ(ReadBytes(folder / "Brightmoor.bas"), EmptyArchive);
    EXPECT_EQ(archive.RecordCount(), 0);
    EXPECT_EQ(archive.FindRecord("palace.image"), -1);
    // An empty name is looked up like any other and finds a record if one carries it; here there
    // is none.
    EXPECT_EQ(archive.FindRecord(""), -1);
    // Filled beforehand, so that finding it empty below proves the failed load cleared it, rather
    // than that it was never touched.
    std::vector<std::uint8_t> data{1, 2, 3};
    EXPECT_FALSE(archive.LoadRecord("palace.image", data));
    EXPECT_TRUE(data.empty());
    EXPECT_EQ(archive.LastLoadStatus(), LoadStatus::NotFound);

    // The file it wrote is itself a valid empty archive.
    Archive again;
    // Read-only on purpose: this mode creates nothing, so a successful open can come only from the
    // bytes the first archive left on disk.
    Open(again, "Brightmoor.bas", opReadOnly);
    EXPECT_TRUE(again.OpenArchive());
    EXPECT_EQ(again.RecordCount(), 0);
}

TEST_F(ArchiveTest, UpdateReadsAnExistingArchiveWithoutChangingIt) {
    // Kept in a variable because the file is compared with it byte for byte after the open; the
    // record count alone would not show a rewritten header or payload.
    const Bytes image = EncodeArchive({RawRecord::Plain("a.pss", SampleData(100))});
    WriteBytes(folder / "a.bas", image);
    Archive archive;
    Open(archive, "a.bas", opUpdate);
    ASSERT_TRUE(archive.OpenArchive());
    EXPECT_EQ(archive.RecordCount(), 1);
    EXPECT_EQ(ReadBytes(folder / "a.bas"), image);
}

TEST_F(ArchiveTest, OverwriteReplacesAnExistingArchiveWithTheEmptyOne) {
    // The old file holds one record, so a count of 0 afterwards cannot have come from reading it.
    WriteBytes(folder / "a.bas", EncodeArchive({RawRecord::Plain("a.pss", SampleData(100))}));
    Archive archive;
    Open(archive, "a.bas", opOverwrite);
    ASSERT_TRUE(archive.OpenArchive());
    EXPECT_EQ(archive.RecordCount(), 0);
    EXPECT_EQ(ReadBytes(folder / "a.bas"), EmptyArchive);
}

TEST_F(ArchiveTest, ReadOnlyOnAMissingFileFailsAndCreatesNothing) {
    Archive archive;
    Open(archive, "missing.bas", opReadOnly);
    EXPECT_FALSE(archive.EnsureOpen());
    EXPECT_FALSE(archive.IsOpen());
    // The file system is asked as well as the archive: under opUpdate the same missing name would
    // have left a 12-byte file here.
    EXPECT_FALSE(fs::exists(folder / "missing.bas"));
}

// A path that exists but cannot be read as a file (here a folder) is not replaced by
// an empty archive under opUpdate: the open fails and the path stays as it was.
TEST_F(ArchiveTest, UpdateDoesNotReplaceAnExistingPathItCannotRead) {
    fs::create_directory(folder / "taken.bas");
    Archive archive;
    Open(archive, "taken.bas", opUpdate);
    EXPECT_FALSE(archive.OpenArchive());
    EXPECT_TRUE(fs::is_directory(folder / "taken.bas"));
}

TEST_F(ArchiveTest, AnEmptyArchiveThatCannotBeCreatedIsAFailure) {
    // Both modes that may write an archive are tried. The parent folder does not exist, so neither
    // can create the file, and the failed write must not leave the archive marked as open.
    for (OpenModes mode : {opUpdate, opOverwrite}) {
        Archive archive;
        Open(archive, "no-such-folder/a.bas", mode);
        EXPECT_FALSE(archive.OpenArchive()) << mode;
        EXPECT_FALSE(archive.IsOpen());
    }
}

// The steps depend on their order: one failed open, one that succeeds, then a changed file that
// goes unnoticed until the name is set again.
TEST_F(ArchiveTest, EnsureOpenRetriesUntilAnOpenSucceedsAndThenKeepsTheTable) {
    Archive archive;
    Open(archive, "late.bas", opReadOnly);
    EXPECT_FALSE(archive.EnsureOpen());
    // The failure above is not remembered: with the file now in place, the same object opens it
    // with no new call to SetFileName.
    WriteBytes(folder / "late.bas", EncodeArchive({RawRecord::Plain("one", SampleData(10))}));
    ASSERT_TRUE(archive.EnsureOpen());
    EXPECT_EQ(archive.RecordCount(), 1);

    // Once open, EnsureOpen does not read again...
    WriteBytes(folder / "late.bas", EmptyArchive);
    EXPECT_TRUE(archive.EnsureOpen());
    EXPECT_EQ(archive.RecordCount(), 1);
    // ...until a new file name clears the flag (the old table stays until the read).
    archive.SetFileName(folder / "late.bas");
    // The name just set is the same as before, so it is the call itself, not a different name,
    // that clears the flag.
    EXPECT_FALSE(archive.IsOpen());
    EXPECT_EQ(archive.RecordCount(), 1);
    EXPECT_TRUE(archive.EnsureOpen());
    // The count drops from 1 to 0 because this read meets the empty archive written over the file
    // earlier.
    EXPECT_EQ(archive.RecordCount(), 0);
}

// ---------------------------------------------------------------------------
// Table lookups
// ---------------------------------------------------------------------------

TEST_F(ArchiveTest, FindRecordFoldsOnlyAsciiLettersAndTheFirstMatchWins) {
    // The second argument of SampleData differs from record to record, so the bytes loaded further
    // down tell which record a lookup really reached.
    WriteBytes(folder / "names.bas",
               EncodeArchive({
                   RawRecord::Plain("palace.image", SampleData(10, 0)), // 0
                   RawRecord::Plain("Palace.Image", SampleData(10, 1)), // 1: never by name
                   RawRecord::Plain("", SampleData(10, 2)),             // 2
                   RawRecord::Plain("at@sign", SampleData(10, 3)),      // 3
                   RawRecord::Plain("caf\xC9", SampleData(10, 4)),      // 4: Latin-1 E acute
                   RawRecord::Plain("Z[1]", SampleData(10, 5)),         // 5
               }));
    Archive archive;
    Open(archive, "names.bas");
    ASSERT_TRUE(archive.OpenArchive());
    ASSERT_EQ(archive.RecordCount(), 6);

    // Each key stands with the index FindRecord must give, -1 meaning no match. The last two keys
    // are one character shorter and one longer than a real name: a match needs the whole name, not
    // a prefix.
    const struct {
        const char* key;
        std::int32_t index;
    } cases[] = {
        {"palace.image", 0},
        {"PALACE.IMAGE", 0},
        {"Palace.Image", 0},
        {"pAlAcE.iMaGe", 0},
        {"", 2},
        {"AT@SIGN", 3},
        {"at`sign", -1}, // '@' and '`' differ only in bit 5, and are not letters
        {"caf\xC9", 4},
        {"CAF\xC9", 4},
        {"caf\xE9", -1}, // letters above 127 are compared as they are
        {"z[1]", 5},
        {"z{1]", -1}, // '[' and '{' likewise
        {"palace.imag", -1},
        {"palace.image ", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(archive.FindRecord(c.key), c.index) << c.key;

    // The repeated name is still counted and listed by index.
    EXPECT_EQ(archive.RecordNameAt(1), "Palace.Image");
    std::vector<std::uint8_t> data;
    // By name, in whatever case, the load ends at record 0. Its twin at index 1 can be reached by
    // index alone, as the next load shows.
    ASSERT_TRUE(archive.LoadRecord("PALACE.image", data));
    EXPECT_EQ(data, SampleData(10, 0));
    ASSERT_TRUE(archive.LoadRecordAt(1, data));
    EXPECT_EQ(data, SampleData(10, 1));
    ASSERT_TRUE(archive.LoadRecord("", data));
    EXPECT_EQ(data, SampleData(10, 2));
}

TEST_F(ArchiveTest, IndexOutOfRangeGivesThePlaceholderNameAndTypeZero) {
    RawRecord image = RawRecord::Plain("palace.image", SampleData(10));
    image.type = 1;
    RawRecord other = RawRecord::Plain("odd", SampleData(10));
    // Read as a signed 16-bit value this word would come out as -1; the test wants 65535.
    other.type = 0xFFFF;
    WriteBytes(folder / "a.bas", EncodeArchive({image, other}));
    Archive archive;
    Open(archive, "a.bas");
    // Before any read the table is empty.
    EXPECT_EQ(archive.RecordNameAt(0), "[invalid-record-#]");
    ASSERT_TRUE(archive.OpenArchive());
    EXPECT_EQ(archive.RecordNameAt(0), "palace.image");
    EXPECT_EQ(archive.RecordTypeAt(0), 1);
    EXPECT_EQ(archive.RecordTypeAt(1), 0xFFFF); // the word, not sign-extended
    // With two records the valid indices are 0 and 1, so 2 is the first one past the end and -1
    // the first one before the start. The two extremes catch a bounds check that does arithmetic
    // on the index and overflows.
    for (std::int32_t index : {-1, 2, 1000, INT32_MIN, INT32_MAX}) {
        EXPECT_EQ(archive.RecordNameAt(index), "[invalid-record-#]") << index;
        EXPECT_EQ(archive.RecordTypeAt(index), 0) << index;
        EXPECT_EQ(archive.RecordInfoAt(index), nullptr) << index;
    }
    std::vector<std::uint8_t> data;
    EXPECT_FALSE(archive.LoadRecordAt(2, data));
    EXPECT_EQ(archive.LastLoadStatus(), LoadStatus::NotFound);
}

TEST_F(ArchiveTest, TableEntriesCarryEveryRecordHeaderField) {
    RawRecord r = RawRecord::Plain("fields", SampleData(300));
    r.type = 7;
    // The fraction .5625 is 9/16, which a binary double holds exactly, so the value can be
    // compared with EXPECT_EQ after its trip through the file.
    r.extraValue = -1234.5625;
    r.secureWord = 0x0100;
    r.initVector = {1, 2, 3, 4, 5, 6, 7, 8};
    WriteBytes(folder / "a.bas", EncodeArchive({r}));
    Archive archive;
    Open(archive, "a.bas");
    ASSERT_TRUE(archive.OpenArchive());
    // The pointer is null for a bad index, so it is asserted before the fields are read through
    // it.
    const RecordInfo* info = archive.RecordInfoAt(0);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->Name, "fields");
    // Header 12, then one table entry of 8 bytes (name length and offset, 4 each) plus the 6
    // letters of "fields": the record header starts at 26.
    EXPECT_EQ(info->Offset, 12 + 8 + 6);
    EXPECT_EQ(info->RecordType, 7);
    EXPECT_EQ(info->OriginalSize, 300);
    EXPECT_EQ(info->StoredSize, r.storedSize);
    EXPECT_EQ(info->ExtraValue, -1234.5625);
    EXPECT_EQ(info->Checksum, r.checksum);
    EXPECT_FALSE(info->Secure); // only the low byte of the word counts
    EXPECT_EQ(info->InitVector, r.initVector);
}

// ---------------------------------------------------------------------------
// Damaged and hostile archives
// ---------------------------------------------------------------------------

// One record "rec" of 500 bytes; layout: header 12, table entry at 12 (length 3, name,
// offset), record header at 23, payload at 67.
constexpr std::size_t NameLengthAt = 12;
// The entry starts at 12; its 4 length bytes and the 3 letters of "rec" come first, so the offset
// field lies at 12 + 4 + 3 = 19. A longer name in GoodRecord would move it.
constexpr std::size_t EntryOffsetAt = 19;
constexpr std::size_t RecordAt = 23;

// Returned by value, so a damage case can alter its copy without touching the next case. The name
// and the 500 bytes must stay in step with the load and the comparison in the test below.
RawRecord GoodRecord() {
    return RawRecord::Plain("rec", SampleData(500));
}

// Opening and loading have separate expectations because they fail separately: a bad table stops
// both, while a bad payload shows only when the record itself is read.
struct DamageCase {
    const char* what;
    // A function rather than ready bytes, since the test calls it twice: once to write the file
    // and once more to check that the file is unchanged. It must therefore give the same bytes
    // each time.
    std::function<Bytes()> make;
    bool opens;              // OpenArchive's result
    // May be 1 even when opens is false: the names and offsets are read in a first pass, and a bad
    // record header found after it does not take them back.
    std::int32_t countAfter; // RecordCount after the open
    LoadStatus load;         // LoadRecord("rec")'s status
};

// Builds the table of damages. Damage is done in one of two ways: withRecord alters a record
// before it is encoded, withBytes patches the finished file, where nothing else adjusts to the
// change.
std::vector<DamageCase> DamageCases() {
    const auto image = [] { return EncodeArchive({GoodRecord()}); };
    const auto withRecord = [](std::function<void(RawRecord&)> change) {
        // The change is captured by value because the returned function runs long after
        // withRecord's own parameter is gone; a reference would dangle.
        return [change] {
            RawRecord r = GoodRecord();
            change(r);
            return EncodeArchive({r});
        };
    };
    const auto withBytes = [image](std::function<void(Bytes&)> change) {
        // Both captures are copies for the same reason: image is a local of DamageCases, which has
        // returned by the time the test calls the maker.
        return [image, change] {
            Bytes b = image();
            change(b);
            return b;
        };
    };
    const Bytes data = SampleData(500);
    // Statuses tell near neighbours apart. ShortPayload means the file ends before StoredSize
    // bytes were read; BadZlibStream means they were all there but did not form a complete stream,
    // as when StoredSize is lowered by 3. BadSize covers sizes no record can have: deflate expands
    // at most about 1032 to 1, so a StoredSize of 100 with an OriginalSize of 103201 is refused.
    return {
        {"intact", image, true, 1, LoadStatus::Ok},
        {"empty file", [] { return Bytes{}; }, false, 0, LoadStatus::BadTable},
        {"header of 11 bytes", [] { return Bytes(EmptyArchive.begin(), EmptyArchive.end() - 1); },
         false, 0, LoadStatus::BadTable},
        {"another signature", withBytes([](Bytes& b) { b[0] = 'X'; }), true, 1, LoadStatus::Ok},
        {"table past the end",
         withBytes([](Bytes& b) { SetI32(b, 8, std::int32_t(b.size()) + 1); }), false, 0,
         LoadStatus::BadTable},
        {"negative table offset", withBytes([](Bytes& b) { SetI32(b, 8, -12); }), false, 0,
         LoadStatus::BadTable},
        {"huge record count", withBytes([](Bytes& b) { SetI32(b, 4, INT32_MAX); }), false, 0,
         LoadStatus::BadTable},
        {"count one more than the table holds", withBytes([](Bytes& b) { SetI32(b, 4, 2); }), false,
         0, LoadStatus::BadTable},
        {"negative record count", withBytes([](Bytes& b) { SetI32(b, 4, -1); }), false, 0,
         LoadStatus::BadTable},
        {"name length past the end", withBytes([](Bytes& b) { SetI32(b, NameLengthAt, 1 << 30); }),
         false, 0, LoadStatus::BadTable},
        {"negative name length", withBytes([](Bytes& b) { SetI32(b, NameLengthAt, -3); }), false, 0,
         LoadStatus::BadTable},
        // The names and offsets of the first pass stay when a record header is bad.
        {"record offset past the end",
         withBytes([](Bytes& b) { SetI32(b, EntryOffsetAt, std::int32_t(b.size())); }), false, 1,
         LoadStatus::BadTable},
        {"negative record offset", withBytes([](Bytes& b) { SetI32(b, EntryOffsetAt, -44); }),
         false, 1, LoadStatus::BadTable},
        {"record header cut short",
         withBytes([](Bytes& b) { SetI32(b, EntryOffsetAt, std::int32_t(b.size()) - 20); }), false,
         1, LoadStatus::BadTable},
        {"wrong checksum", withRecord([](RawRecord& r) { r.checksum[15] ^= 1; }), true, 1,
         LoadStatus::DigestMismatch},
        // The digest matches the data the stream gives, but the size does not.
        {"inflated data one byte short", withRecord([](RawRecord& r) { r.originalSize += 1; }),
         true, 1, LoadStatus::SizeMismatch},
        {"inflated data one byte long", withRecord([data](RawRecord& r) {
             r.originalSize -= 1;
             // The digest is taken again over the first 499 bytes, the size the header now claims,
             // so that a mismatch of size and not of digest is what the case provokes.
             r.checksum = Md5::Of(data.data(), data.size() - 1);
         }),
         true, 1, LoadStatus::SizeMismatch},
        {"truncated payload", withBytes([](Bytes& b) { b.erase(b.end() - 5, b.end()); }), true, 1,
         LoadStatus::ShortPayload},
        {"StoredSize past the end", withRecord([](RawRecord& r) { r.storedSize += 1; }), true, 1,
         LoadStatus::ShortPayload},
        {"StoredSize huge", withRecord([](RawRecord& r) { r.storedSize = INT32_MAX; }), true, 1,
         LoadStatus::ShortPayload},
        {"negative StoredSize", withRecord([](RawRecord& r) { r.storedSize = -1; }), true, 1,
         LoadStatus::BadSize},
        {"OriginalSize 0", withRecord([](RawRecord& r) { r.originalSize = 0; }), true, 1,
         LoadStatus::BadSize},
        {"negative OriginalSize", withRecord([](RawRecord& r) { r.originalSize = -500; }), true, 1,
         LoadStatus::BadSize},
        {"OriginalSize beyond what deflate can make",
         withRecord([](RawRecord& r) { r.originalSize = r.storedSize * 1032 + 1; }), true, 1,
         LoadStatus::BadSize},
        {"OriginalSize huge", withRecord([](RawRecord& r) { r.originalSize = INT32_MAX; }), true, 1,
         LoadStatus::BadSize},
        {"payload not a zlib stream",
         withRecord([](RawRecord& r) { std::fill(r.payload.begin(), r.payload.end(), 0xA5); }),
         true, 1, LoadStatus::BadZlibStream},
        {"zlib stream cut inside StoredSize", withRecord([](RawRecord& r) { r.storedSize -= 3; }),
         true, 1, LoadStatus::BadZlibStream},
        {"corrupted deflate data",
         withRecord([](RawRecord& r) { r.payload[r.payload.size() / 2] ^= 0xFF; }), true, 1,
         LoadStatus::BadZlibStream},
        {"bytes behind the stream are ignored", withRecord([](RawRecord& r) {
             r.payload.insert(r.payload.end(), {1, 2, 3, 4, 5});
             // StoredSize grows with the payload, so the reader takes the five extra bytes in with
             // the stream and has to stop at the stream's own end.
             r.storedSize += 5;
         }),
         true, 1, LoadStatus::Ok},
        // Without a key nothing is decrypted, so a plain stream flagged secure reads.
        {"secure flag on a plain stream", withRecord([](RawRecord& r) { r.secureWord = 1; }), true,
         1, LoadStatus::Ok},
    };
}

// Far more than a damaged file of a few hundred bytes can need (its record inflates to
// at most 1032 times its stored size), far less than the 2 GB a size field can claim.
constexpr std::size_t kAllocationBoundMb = 64;

// While it lives, the process cannot map more than it has now plus the bound: a block
// sized from a field the file cannot back fails to allocate instead of being zeroed a
// page at a time, and the read reports OutOfMemory instead of its own status.
class AllocationBound {
public:
#ifdef ARCHIVE_TEST_SANITIZED
    AllocationBound() = default;
    bool Active() const {
        return true;
    }
#else
    AllocationBound() : bound_(kAllocationBoundMb) {}
    bool Active() const {
        return bound_.Active();
    }

private:
    testing::AddressSpaceBound bound_;
#endif
};

TEST_F(ArchiveTest, DamagedArchivesFailTheWayTheFormatSaysWithoutHandingOutData) {
    // A size read from the file is checked against the file before it sizes a block;
    // the status alone would not show a read that allocated first and failed after.
    const AllocationBound bound;
    // Where a process cannot bound itself, the statuses are still checked; only the
    // read that allocates before it checks goes unseen there.
    if (testing::AddressSpaceBound::Available()) {
        ASSERT_TRUE(bound.Active()) << "no bound on the address space could be set";
    }
    for (const DamageCase& c : DamageCases()) {
        SCOPED_TRACE(c.what);
        const std::string path = folder / "damaged.bas";
        WriteBytes(path, c.make());
        Archive archive;
        Open(archive, "damaged.bas", opUpdate);
        EXPECT_EQ(archive.OpenArchive(), c.opens);
        EXPECT_EQ(archive.RecordCount(), c.countAfter);
        if (c.countAfter > 0) {
            EXPECT_EQ(archive.RecordNameAt(0), "rec");
        }

        std::vector<std::uint8_t> data(7, 0xEE);
        const bool loaded = archive.LoadRecord("rec", data);
        EXPECT_EQ(loaded, c.load == LoadStatus::Ok);
        EXPECT_EQ(archive.LastLoadStatus(), c.load)
            << LoadStatusText(archive.LastLoadStatus())
            << (archive.LastLoadStatus() == LoadStatus::OutOfMemory
                    ? ": the read asked for a block the file cannot fill"
                    : "");
        if (loaded) {
            EXPECT_EQ(data, SampleData(500));
        } else {
            EXPECT_TRUE(data.empty());
        }
        // A damaged file under opUpdate is never replaced by an empty archive.
        EXPECT_EQ(ReadBytes(path), c.make());
    }
}

// ---------------------------------------------------------------------------
// Round trips through the writer, keys and secure records
// ---------------------------------------------------------------------------

struct RoundTripCase {
    const char* what;
    std::size_t size;
    // Compression level handed to the writer; 0 stores the data uncompressed, which also gives the
    // longest payloads to encrypt.
    int level;
    // Empty writes a plain record; any other text makes the writer encrypt and set the secure
    // flag.
    std::string writeKey;
    // Empty means SetKey is not called at all.
    std::string readKey;
};

TEST_F(ArchiveTest, WriterRecordsReadBackExactly) {
    // 57 bytes is the longest key SetKey accepts, so this case runs at the limit.
    const std::string longKey(57, 'k');
    const RoundTripCase cases[] = {
        {"plain, one byte", 1, 9, "", ""},
        {"plain, stored without compression", 1000, 0, "", ""},
        {"plain, fast level", 5000, 1, "", ""},
        {"plain record read with a key set", 700, 6, "", "unused key"},
        {"secure, key set", 4096, 9, "Brightmoor", "Brightmoor"},
        {"secure, one-byte key", 333, 9, "x", "x"},
        {"secure, longest key", 1234, 9, longKey, longKey},
        {"secure, stored without compression", 999, 0, "k3y", "k3y"},
    };
    for (const RoundTripCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The cast keeps the low byte of the size as the second argument: 1000 gives 1000 - 3 *
        // 256 = 232.
        const Bytes data = SampleData(c.size, std::uint8_t(c.size));
        ArchiveWriter writer;
        RecordOptions options;
        options.Level = c.level;
        options.Key = c.writeKey;
        std::string error;
        // A record ahead of the tested one puts "record.bin" at index 1 and its payload further
        // into the file, so a reader that took the first record for any name would fail.
        ASSERT_TRUE(writer.Add("first.bin", SampleData(50), {}, error)) << error;
        ASSERT_TRUE(writer.Add("record.bin", data, options, error)) << error;
        ASSERT_TRUE(writer.Write(folder / "rt.bas", error)) << error;

        Archive archive;
        Open(archive, "rt.bas");
        if (!c.readKey.empty()) {
            ASSERT_TRUE(archive.SetKey(c.readKey));
        }
        ASSERT_TRUE(archive.EnsureOpen());
        // The flag follows the key used for writing, not the one set for reading: the plain record
        // read with a key set stays plain and must not be decrypted.
        EXPECT_EQ(archive.RecordInfoAt(1)->Secure, !c.writeKey.empty());
        std::vector<std::uint8_t> loaded;
        ASSERT_TRUE(archive.LoadRecord("record.bin", loaded))
            << LoadStatusText(archive.LastLoadStatus());
        EXPECT_EQ(loaded, data);
    }
}

TEST_F(ArchiveTest, EncryptedRecordsFailWithoutTheRightKey) {
    RecordOptions options;
    options.Key = "right key";
    // A fixed vector in place of the writer's own choice, so the encrypted bytes do not depend on
    // it from run to run.
    options.InitVector = std::array<std::uint8_t, 8>{1, 2, 3, 4, 5, 6, 7, 8};
    ArchiveWriter writer;
    std::string error;
    ASSERT_TRUE(writer.Add("secret", SampleData(2000), options, error)) << error;
    ASSERT_TRUE(writer.Write(folder / "s.bas", error)) << error;

    // Besides no key and a quite different one, the list has the right key less its last letter
    // and with one added, so a key compared or used just in part would be noticed.
    for (const char* key : {"", "wrong key", "right ke", "right key!"}) {
        SCOPED_TRACE(key);
        Archive archive;
        Open(archive, "s.bas");
        archive.SetKey(key);
        std::vector<std::uint8_t> data;
        // The test asks for failure and an empty result but names no status, since which check
        // refuses the record depends on the bytes a wrong key produces.
        EXPECT_FALSE(archive.LoadRecord("secret", data));
        EXPECT_TRUE(data.empty());
    }
}

// Only the low byte of the secure word decides: 0x0100 means plain, so an encrypted
// payload under it is inflated as it is and fails; 0x0001 and 0x0101 are decrypted.
TEST_F(ArchiveTest, OnlyTheLowByteOfTheSecureWordDecidesDecryption) {
    RecordOptions options;
    options.Key = "key";
    options.InitVector = std::array<std::uint8_t, 8>{8, 7, 6, 5, 4, 3, 2, 1};
    StoredRecord encrypted;
    std::string error;
    ASSERT_TRUE(ArchiveWriter::MakeRecord("r", SampleData(900), options, encrypted, error));
    // The cases below rest on this: the payload really is encrypted, and the secure word is the
    // one thing each of them changes.
    ASSERT_EQ(encrypted.SecureWord, 1);

    const struct {
        std::uint16_t word;
        bool reads;
    } cases[] = {{0x0001, true}, {0x0101, true}, {0xFF01, true}, {0x0100, false}, {0xFF00, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        // A fresh copy for each case, so the payload, sizes and checksum stay those of the
        // encrypted record.
        StoredRecord record = encrypted;
        record.SecureWord = c.word;
        ArchiveWriter writer;
        writer.Add(record);
        ASSERT_TRUE(writer.Write(folder / "w.bas", error)) << error;
        Archive archive;
        Open(archive, "w.bas");
        ASSERT_TRUE(archive.SetKey("key"));
        std::vector<std::uint8_t> data;
        EXPECT_EQ(archive.LoadRecord("r", data), c.reads);
        // The table is there without an explicit open because LoadRecord read it, and a payload
        // that fails to inflate does not discard it. For 0xFF01 the low byte is 1, so secure; for
        // 0xFF00 it is 0, so plain.
        EXPECT_EQ(archive.RecordInfoAt(0)->Secure, (c.word & 0xFF) != 0);
    }
}

// Encryption covers the whole 8-byte blocks only; the last StoredSize % 8 bytes of the
// compressed stream are stored as they are, and the reader still reads the record.
TEST_F(ArchiveTest, ASecurePayloadKeepsItsTailUnencrypted) {
    // Forty sizes give compressed streams of varying length. Those that are a multiple of 8 have
    // no tail to look at and are skipped.
    for (std::size_t size = 40; size < 80; ++size) {
        const Bytes data = SampleData(size, std::uint8_t(size));
        // The reference the encrypted payload is compared with. It has to be the very stream
        // MakeRecord compresses under its default Level; the size check below guards that in part.
        const Bytes plain = Deflate(data, 9);
        if (plain.size() % 8 == 0) continue;
        RecordOptions options;
        options.Key = "tail";
        StoredRecord record;
        std::string error;
        ASSERT_TRUE(ArchiveWriter::MakeRecord("t", data, options, record, error));
        ASSERT_EQ(record.Payload.size(), plain.size());
        // Integer division rounds down to whole blocks: a stream of 45 bytes gives 45 / 8 * 8 =
        // 40, leaving bytes 40 to 44 as the tail.
        const std::size_t whole = plain.size() / 8 * 8;
        EXPECT_TRUE(std::equal(plain.begin() + std::ptrdiff_t(whole), plain.end(),
                               record.Payload.begin() + std::ptrdiff_t(whole)));
        // The counterpart of the tail check: the first block must differ, or a writer that
        // encrypted nothing would pass.
        EXPECT_FALSE(std::equal(plain.begin(), plain.begin() + 8, record.Payload.begin()));

        ArchiveWriter writer;
        writer.Add(record);
        ASSERT_TRUE(writer.Write(folder / "t.bas", error)) << error;
        Archive archive;
        Open(archive, "t.bas");
        archive.SetKey("tail");
        std::vector<std::uint8_t> loaded;
        ASSERT_TRUE(archive.LoadRecord("t", loaded)) << size;
        EXPECT_EQ(loaded, data);
    }
}

// A payload encrypted by hand with the archive schedule (not by our writer) reads back:
// the reader and the writer do not merely agree with each other.
TEST_F(ArchiveTest, AHandEncryptedRecordReads) {
    const Bytes data = SampleData(640);
    RawRecord r = RawRecord::Plain("hand", data);
    // Set by hand because the record was built as a plain one. Its checksum is that of the
    // uncompressed data, and encryption keeps the payload's length, so neither the checksum nor
    // the sizes need redoing.
    r.secureWord = 1;
    r.initVector = {0xDE, 0xAD, 0xBE, 0xEF, 0, 1, 2, 3};
    const std::string key = "hand-made";
    Blowfish cipher(reinterpret_cast<const std::uint8_t*>(key.data()), key.size(),
                    Blowfish::Schedule::Archive);
    // Cipher block chaining: the first block is mixed with the record's vector, each later one
    // with the encrypted block before it.
    std::array<std::uint8_t, 8> chain = r.initVector;
    // The condition stops before an incomplete block: with 45 bytes the last pass is at 32, and
    // bytes 40 to 44 stay as they are, as the reader expects.
    for (std::size_t at = 0; at + 8 <= r.payload.size(); at += 8) {
        for (std::size_t i = 0; i < 8; ++i)
            r.payload[at + i] ^= chain[i];
        cipher.EncryptBlock(&r.payload[at]);
        // Copied after the encryption, because the chain needs the encrypted form of this block,
        // not the mixed plaintext.
        std::copy(&r.payload[at], &r.payload[at] + 8, chain.begin());
    }
    WriteBytes(folder / "h.bas", EncodeArchive({r}));
    Archive archive;
    Open(archive, "h.bas");
    archive.SetKey(key);
    std::vector<std::uint8_t> loaded;
    ASSERT_TRUE(archive.LoadRecord("hand", loaded)) << LoadStatusText(archive.LastLoadStatus());
    EXPECT_EQ(loaded, data);
}

TEST_F(ArchiveTest, KeysLongerThan57BytesAreRefusedAndAnEmptyKeyClears) {
    Archive archive;
    EXPECT_EQ(archive.KeyLength(), 0);
    EXPECT_TRUE(archive.SetKey(std::string(57, 'a')));
    EXPECT_EQ(archive.KeyLength(), 57);
    EXPECT_FALSE(archive.SetKey(std::string(58, 'b')));
    // The refused key leaves the earlier one in force rather than clearing or shortening it.
    EXPECT_EQ(archive.KeyLength(), 57);
    EXPECT_TRUE(archive.SetKey(""));
    EXPECT_EQ(archive.KeyLength(), 0);
}

// ---------------------------------------------------------------------------
// Rereading and the file's lifetime
// ---------------------------------------------------------------------------

TEST_F(ArchiveTest, LoadRecordRereadsTheTableAfterTheFileIsReplaced) {
    const std::string path = folder / "swap.bas";
    WriteBytes(path, EncodeArchive({RawRecord::Plain("old", SampleData(10))}));
    Archive archive;
    Open(archive, "swap.bas");
    ASSERT_TRUE(archive.EnsureOpen());

    // The replacement puts "old" behind a new record and gives it 30 bytes in place of 10, so
    // reading it through the remembered offset could not return the right data.
    WriteBytes(path, EncodeArchive({RawRecord::Plain("new", SampleData(20)),
                                    RawRecord::Plain("old", SampleData(30))}));
    // The table in memory is the one last read...
    EXPECT_EQ(archive.RecordCount(), 1);
    EXPECT_EQ(archive.FindRecord("new"), -1);
    // ...until a record read, which sees the new file.
    std::vector<std::uint8_t> data;
    ASSERT_TRUE(archive.LoadRecord("old", data));
    EXPECT_EQ(data, SampleData(30));
    // The load has replaced the whole table, not just the entry it looked for, so later lookups
    // see the new file too.
    EXPECT_EQ(archive.RecordCount(), 2);
    EXPECT_EQ(archive.FindRecord("new"), 0);
}

TEST_F(ArchiveTest, ALoadThatCannotOpenTheFileLeavesTheTableAsItWas) {
    const std::string path = folder / "gone.bas";
    WriteBytes(path, EncodeArchive({RawRecord::Plain("a", SampleData(10))}));
    Archive archive;
    Open(archive, "gone.bas");
    // The table has to be read while the file still exists; otherwise there would be nothing for
    // the failed load to leave in place.
    ASSERT_TRUE(archive.EnsureOpen());
    fs::remove(path);
    std::vector<std::uint8_t> data;
    EXPECT_FALSE(archive.LoadRecord("a", data));
    EXPECT_EQ(archive.LastLoadStatus(), LoadStatus::CannotOpen);
    EXPECT_EQ(archive.RecordCount(), 1);
    // Through OpenArchive, however, the table is emptied.
    EXPECT_FALSE(archive.OpenArchive());
    EXPECT_EQ(archive.RecordCount(), 0);
}

// Counts this process's open descriptors that refer to path.
int OpenDescriptorsOf(const std::string& path) {
    int count = 0;
    std::error_code ec;
    // The links under /proc/self/fd show resolved paths, so the path is resolved as well; a
    // symbolic link in the scratch folder's path would otherwise keep them from matching.
    const fs::path target = fs::canonical(path, ec);
    for (const auto& entry : fs::directory_iterator("/proc/self/fd", ec)) {
        // An error of its own for each link: a descriptor may be gone by the time its link is
        // read, and that entry is then passed over without ending the count.
        std::error_code readError;
        const fs::path link = fs::read_symlink(entry.path(), readError);
        if (!readError && link == target) ++count;
    }
    return count;
}

TEST_F(ArchiveTest, TheFileIsOpenOnlyDuringAnOperation) {
    const std::string path = folder / "held.bas";
    WriteBytes(path, EncodeArchive({RawRecord::Plain("a", SampleData(10)),
                                    RawRecord::Plain("b", SampleData(10))}));
    Archive archive;
    Open(archive, "held.bas", opUpdate);
    ASSERT_TRUE(archive.EnsureOpen());
    EXPECT_EQ(OpenDescriptorsOf(path), 0);
    std::vector<std::uint8_t> data;
    ASSERT_TRUE(archive.LoadRecord("b", data));
    EXPECT_EQ(OpenDescriptorsOf(path), 0);
    // The load reads the file's table before it can know that the name is missing, so this failure
    // too comes after an open.
    EXPECT_FALSE(archive.LoadRecord("missing", data));
    EXPECT_EQ(OpenDescriptorsOf(path), 0);

    // A damaged record fails after the file was opened: still nothing left open.
    Bytes image = ReadBytes(path);
    // Two bytes off the end cut into the payload of "b", the last record; the table and both
    // record headers stay whole, so the load gets as far as the payload.
    image.erase(image.end() - 2, image.end());
    WriteBytes(path, image);
    EXPECT_FALSE(archive.LoadRecord("b", data));
    EXPECT_EQ(OpenDescriptorsOf(path), 0);

    // Creating the empty archive opens the file for writing, a separate path on which a descriptor
    // could be left behind.
    Archive creating;
    Open(creating, "created.bas", opUpdate);
    ASSERT_TRUE(creating.EnsureOpen());
    EXPECT_EQ(OpenDescriptorsOf(folder / "created.bas"), 0);
}

// ---------------------------------------------------------------------------
// LoadRecordToStream
// ---------------------------------------------------------------------------

TEST_F(ArchiveTest, LoadRecordToStreamWritesAtThePositionAndLeavesItBehind) {
    WriteBytes(folder / "s.bas", EncodeArchive({RawRecord::Plain("abc", BytesOf("ABC"))}));
    Archive archive;
    Open(archive, "s.bas");
    ASSERT_TRUE(archive.EnsureOpen());

    std::vector<std::uint8_t> stream = BytesOf("0123456");
    std::size_t position = 2;
    // The three bytes replace "234" in place rather than being inserted, so the length stays 7 and
    // the position moves from 2 to 5. The next load starts there, covers "56" and appends one
    // byte.
    ASSERT_TRUE(archive.LoadRecordToStream("abc", stream, position));
    EXPECT_EQ(stream, BytesOf("01ABC56"));
    EXPECT_EQ(position, 5u);
    // Grows the stream when the data runs past its end.
    ASSERT_TRUE(archive.LoadRecordToStream("ABC", stream, position));
    EXPECT_EQ(stream, BytesOf("01ABCABC"));
    EXPECT_EQ(position, 8u);
    // A failed read leaves stream and position untouched.
    EXPECT_FALSE(archive.LoadRecordToStream("nope", stream, position));
    EXPECT_EQ(stream, BytesOf("01ABCABC"));
    EXPECT_EQ(position, 8u);

    std::ostringstream out;
    out << "xy";
    // The overload for output streams takes no position: the record goes where the stream stands,
    // here behind "xy".
    ASSERT_TRUE(archive.LoadRecordToStream("abc", out));
    EXPECT_EQ(out.str(), "xyABC");
}

// A stream buffer that takes at most limit bytes.
class LimitedBuffer : public std::streambuf {
public:
    // No put area is set up, so the stream buffer has no room of its own and every character
    // written arrives in overflow, where it can be counted.
    explicit LimitedBuffer(std::size_t limit) : limit(limit) {}
    std::string taken;

protected:
    // Returning eof is how a stream buffer refuses a character; the ostream above it then marks
    // itself as failed.
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof()) || taken.size() >= limit)
            return traits_type::eof();
        taken += traits_type::to_char_type(c);
        return c;
    }

private:
    std::size_t limit;
};

TEST_F(ArchiveTest, LoadRecordToStreamFailsWhenTheStreamTakesFewerBytes) {
    WriteBytes(folder / "s.bas", EncodeArchive({RawRecord::Plain("r", SampleData(100))}));
    Archive archive;
    Open(archive, "s.bas");
    // The record has 100 bytes, so the first 40 are taken and the 41st is refused, which puts the
    // failure in the middle of the write.
    LimitedBuffer buffer(40);
    std::ostream out(&buffer);
    EXPECT_FALSE(archive.LoadRecordToStream("r", out));
    // The record itself was read and found good; this status sets a refusing target apart from a
    // damaged archive.
    EXPECT_EQ(archive.LastLoadStatus(), LoadStatus::StreamRejected);
    EXPECT_EQ(buffer.taken.size(), 40u); // the bytes written stay
}

} // namespace
} // namespace pyrelume
