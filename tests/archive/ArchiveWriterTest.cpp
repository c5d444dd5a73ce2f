// The archive writer: the layout it produces, how records are made, replacing and
// copying records, and that a target is replaced only by a complete file.
#include "archive/ArchiveWriter.h"

#include "ArchiveTestSupport.h"
#include "ResourceLimits.h"
#include "archive/Archive.h"

#include <gtest/gtest.h>

namespace pyrelume {
namespace {

using namespace archive_test;

// Returns the bare names of the direct entries of folder, subfolders included. Directory iteration
// has no guaranteed order, so the names are sorted to let tests compare the result with a fixed
// list.
std::vector<std::string> FolderContents(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// GoogleTest builds a new fixture object for each test, so tests share neither files nor error
// text. Within one test, error keeps its last message, which is why some tests clear it before
// checking that a later call reports a failure.
class ArchiveWriterTest : public ::testing::Test {
protected:
    ScratchFolder folder;
    std::string error;
};

TEST_F(ArchiveWriterTest, AnEmptyWriterWritesTheEmpty12ByteArchive) {
    ArchiveWriter writer;
    ASSERT_TRUE(writer.Write(folder / "e.bas", error)) << error;
    // The first four bytes are 0x62445341 in little-endian order, then a record count of 0, then
    // the table offset. That offset is 12 even with no records: the empty table starts right
    // behind the header.
    EXPECT_EQ(ReadBytes(folder / "e.bas"),
              (Bytes{0x41, 0x53, 0x44, 0x62, 0, 0, 0, 0, 0x0C, 0, 0, 0}));
}

// The fields land where the format puts them: checked on the raw bytes, not through
// the reader.
TEST_F(ArchiveWriterTest, RecordsAndTableAreLaidOutFieldByField) {
    const Bytes data = SampleData(200);
    RecordOptions options;
    options.RecordType = 0x0201;
    options.ExtraValue = 2.5;
    ArchiveWriter writer;
    ASSERT_TRUE(writer.Add("ab", data, options, error)) << error;
    ASSERT_TRUE(writer.Write(folder / "l.bas", error)) << error;
    const Bytes file = ReadBytes(folder / "l.bas");
    const Bytes payload = writer.Records()[0].Payload;

    // Reads a little-endian 32-bit value at a file offset. The top byte is widened to unsigned
    // before the shift by 24, since a byte of 0x80 or more would not fit a signed int there.
    const auto i32 = [&](std::size_t at) {
        return std::int32_t(file[at] | file[at + 1] << 8 | file[at + 2] << 16 |
                            std::uint32_t(file[at + 3]) << 24);
    };
    // 12 bytes of file header, 44 of record header, the payload, then one table entry: a 4-byte
    // name length, the 2 bytes of "ab" and a 4-byte record offset.
    ASSERT_EQ(file.size(), 12 + 44 + payload.size() + 4 + 2 + 4);
    EXPECT_EQ(i32(0), 0x62445341);
    EXPECT_EQ(i32(4), 1);
    // The writer puts the table behind the records, unlike EncodeArchive, which puts it in front.
    // A reader therefore has to take its position from byte 8 of the header.
    const std::size_t table = std::size_t(i32(8));
    EXPECT_EQ(table, 12 + 44 + payload.size());
    EXPECT_EQ(i32(table), 2);
    EXPECT_EQ(file[table + 4], 'a');
    EXPECT_EQ(file[table + 5], 'b');
    // The record offset follows the name, so its place depends on the name length: 4 + 2 = 6 bytes
    // into this entry.
    const std::size_t record = std::size_t(i32(table + 6));
    EXPECT_EQ(record, 12u);
    EXPECT_EQ(file[record], 0x01);
    EXPECT_EQ(file[record + 1], 0x02);
    EXPECT_EQ(i32(record + 2), 200);
    EXPECT_EQ(i32(record + 6), std::int32_t(payload.size()));
    // 2.5 as a little-endian double, unaligned at byte 10.
    EXPECT_EQ(Bytes(file.begin() + 22, file.begin() + 30), (Bytes{0, 0, 0, 0, 0, 0, 4, 0x40}));
    // The digest covers the data before compression. It sits at byte 18 of the record, behind type
    // (2), two sizes (4 + 4) and the double (8), so at 12 + 18 = 30 in the file.
    const Md5::Digest digest = Md5::Of(data.data(), data.size());
    EXPECT_TRUE(std::equal(digest.begin(), digest.end(), file.begin() + 30));
    // Without a key the secure word is 0. The 8 bytes of init vector follow it at record byte 36,
    // which puts the payload at 12 + 44 = 56.
    EXPECT_EQ(file[record + 34], 0);
    EXPECT_EQ(file[record + 35], 0);
    EXPECT_EQ(Bytes(file.begin() + 56, file.begin() + 56 + std::ptrdiff_t(payload.size())),
              payload);
    EXPECT_EQ(payload, Deflate(data, 9)); // the default level is 9
}

TEST_F(ArchiveWriterTest, MakeRecordRefusesWhatTheReaderCouldNotRead) {
    // Each row breaks one thing and keeps the rest usable, so a refusal can be traced to that one
    // value.
    const struct {
        const char* what;
        Bytes data;
        int level;
        std::string key;
    } cases[] = {
        {"empty data", {}, 9, ""},
        {"level below 0", {1}, -1, ""},
        {"level above 9", {1}, 10, ""},
        {"key of 58 bytes", {1}, 9, std::string(58, 'k')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RecordOptions options;
        options.Level = c.level;
        options.Key = c.key;
        StoredRecord record;
        std::string reason;
        EXPECT_FALSE(ArchiveWriter::MakeRecord("r", c.data, options, record, reason));
        // Checked before Add reuses the string, so the text can only come from MakeRecord.
        EXPECT_FALSE(reason.empty());
        // Add has to refuse the same input and must not leave a partly built record in the list.
        ArchiveWriter writer;
        EXPECT_FALSE(writer.Add("r", c.data, options, reason));
        EXPECT_TRUE(writer.Records().empty());
    }
}

TEST_F(ArchiveWriterTest, SecureRecordsGetARandomInitVectorUnlessOneIsGiven) {
    RecordOptions options;
    options.Key = "key";
    StoredRecord first, second, plain;
    ASSERT_TRUE(ArchiveWriter::MakeRecord("a", SampleData(64), options, first, error));
    ASSERT_TRUE(ArchiveWriter::MakeRecord("a", SampleData(64), options, second, error));
    EXPECT_EQ(first.SecureWord, 1);
    // Key and data are the same in both calls, so the differing payloads come from the init vector
    // alone.
    EXPECT_NE(first.InitVector, second.InitVector);
    EXPECT_NE(first.Payload, second.Payload);

    // With the vector fixed nothing random is left, and the same input gives the same payload
    // again.
    options.InitVector = std::array<std::uint8_t, 8>{1, 1, 2, 3, 5, 8, 13, 21};
    ASSERT_TRUE(ArchiveWriter::MakeRecord("a", SampleData(64), options, first, error));
    ASSERT_TRUE(ArchiveWriter::MakeRecord("a", SampleData(64), options, second, error));
    EXPECT_EQ(first.InitVector, *options.InitVector);
    EXPECT_EQ(first.Payload, second.Payload);

    ASSERT_TRUE(ArchiveWriter::MakeRecord("a", SampleData(64), {}, plain, error));
    EXPECT_EQ(plain.SecureWord, 0);
    EXPECT_EQ(plain.InitVector, (std::array<std::uint8_t, 8>{}));
}

TEST_F(ArchiveWriterTest, ReplaceTakesTheFirstNameMatchInPlaceOrAppends) {
    ArchiveWriter writer;
    // "Two" and "two" differ only in case, so "TWO" matches both and the test can tell which one
    // is taken.
    for (const char* name : {"one", "Two", "two", "three"})
        ASSERT_TRUE(writer.Add(name, SampleData(10), {}, error));
    StoredRecord record;
    ASSERT_TRUE(ArchiveWriter::MakeRecord("TWO", SampleData(20), {}, record, error));
    writer.Replace(record);
    ASSERT_TRUE(ArchiveWriter::MakeRecord("four", SampleData(30), {}, record, error));
    writer.Replace(record);
    std::vector<std::string> names;
    for (const StoredRecord& r : writer.Records())
        names.push_back(r.Name);
    EXPECT_EQ(names, (std::vector<std::string>{"one", "TWO", "two", "three", "four"}));
    // The differing sizes show that the contents moved with the name: index 1 now holds the
    // 20-byte record, while the second match at index 2 keeps its 10 bytes.
    EXPECT_EQ(writer.Records()[1].OriginalSize, 20);
    EXPECT_EQ(writer.Records()[2].OriginalSize, 10);
}

// Copying an archive's records as stored changes nothing, not even the high byte of a
// secure word or a secure record the copier has no key for.
TEST_F(ArchiveWriterTest, LoadExistingCopiesRecordsByteForByte) {
    RawRecord odd = RawRecord::Plain("odd", SampleData(90));
    odd.secureWord = 0x0100;
    odd.type = 3;
    odd.extraValue = 1e300;
    odd.initVector = {1, 2, 3, 4, 5, 6, 7, 8};
    ArchiveWriter original;
    // This overload takes a finished record, so header values that MakeRecord would not produce
    // from options can be put in directly.
    original.Add(StoredRecord{odd.name, odd.type, odd.originalSize, odd.extraValue, odd.checksum,
                              odd.secureWord, odd.initVector, odd.payload});
    RecordOptions secure;
    secure.Key = "k";
    ASSERT_TRUE(original.Add("secret", SampleData(300), secure, error));
    ASSERT_TRUE(original.Add("", SampleData(5), {}, error));
    ASSERT_TRUE(original.Write(folder / "a.bas", error)) << error;

    ArchiveWriter copy;
    ASSERT_TRUE(copy.LoadExisting(folder / "a.bas", error)) << error;
    ASSERT_TRUE(copy.Write(folder / "b.bas", error)) << error;
    EXPECT_EQ(ReadBytes(folder / "b.bas"), ReadBytes(folder / "a.bas"));
    // Equal files alone would not show a high byte lost in both writes; this checks that it really
    // survived the trip through the file.
    EXPECT_EQ(copy.Records()[0].SecureWord, 0x0100);
}

TEST_F(ArchiveWriterTest, LoadExistingRefusesUnreadableArchives) {
    ArchiveWriter writer;
    EXPECT_FALSE(writer.LoadExisting(folder / "missing.bas", error));
    EXPECT_FALSE(error.empty());

    // EncodeArchive puts the records last, so dropping the final byte shortens only the payload
    // and leaves header and table intact.
    Bytes image = EncodeArchive({RawRecord::Plain("r", SampleData(100))});
    image.erase(image.end() - 1, image.end()); // the payload ends early
    WriteBytes(folder / "short.bas", image);
    error.clear();
    ASSERT_TRUE(writer.Add("kept", SampleData(3), {}, error));
    EXPECT_FALSE(writer.LoadExisting(folder / "short.bas", error));
    EXPECT_NE(error.find("short payload"), std::string::npos) << error;
    ASSERT_EQ(writer.Records().size(), 1u); // what it held before stays
}

// ---------------------------------------------------------------------------
// Replacing the target only with a complete file
// ---------------------------------------------------------------------------

TEST_F(ArchiveWriterTest, ASuccessfulWriteLeavesOnlyTheTargetBehind) {
    // An older file is already there, so the write has to replace a target and not merely create
    // one.
    WriteBytes(folder / "a.bas", BytesOf("old contents"));
    ArchiveWriter writer;
    ASSERT_TRUE(writer.Add("r", SampleData(100), {}, error));
    ASSERT_TRUE(writer.Write(folder / "a.bas", error)) << error;
    EXPECT_EQ(FolderContents(folder.Path()), std::vector<std::string>{"a.bas"});
    Archive archive;
    archive.SetFileName(folder / "a.bas");
    std::vector<std::uint8_t> data;
    EXPECT_TRUE(archive.LoadRecord("r", data));
}

TEST_F(ArchiveWriterTest, AWriteThatCannotFinishLeavesTheTargetAsItWas) {
    ArchiveWriter writer;
    ASSERT_TRUE(writer.Add("r", SampleData(100), {}, error));

    // No folder to put the temporary file in.
    EXPECT_FALSE(writer.Write(folder / "missing/a.bas", error));
    EXPECT_FALSE(error.empty());

    // The target is a folder: the finished file cannot be renamed over it.
    fs::create_directory(folder / "dir.bas");
    error.clear();
    EXPECT_FALSE(writer.Write(folder / "dir.bas", error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(fs::is_directory(folder / "dir.bas"));
    // The temporary file has to be gone after the failed rename too.
    EXPECT_EQ(FolderContents(folder.Path()), std::vector<std::string>{"dir.bas"});
}

// The disk fills up halfway (simulated with a file size limit): the old archive must
// survive whole and the partial file must go.
TEST_F(ArchiveWriterTest, AWriteFailingHalfwayNeverLeavesAHalfWrittenArchive) {
    const Bytes old = EncodeArchive({RawRecord::Plain("old", SampleData(50))});
    WriteBytes(folder / "a.bas", old);
    ArchiveWriter writer;
    RecordOptions stored;
    // Level 0 makes deflate store the data uncompressed, so the payload stays above 200000 bytes
    // against a limit of 65536. At a higher level this repeating text would shrink far below it.
    stored.Level = 0; // incompressible size: well past the limit below
    ASSERT_TRUE(writer.Add("big", SampleData(200000), stored, error));

    if (!testing::FileSizeLimit::Available()) GTEST_SKIP() << "no file size limit on this system";
    // The results are kept in variables declared outside the block, so that they can be checked
    // once the limit object is gone.
    bool written = false;
    bool bytesWritten = false;
    std::string bytesError;
    {
        const testing::FileSizeLimit limit(64 * 1024);
        ASSERT_TRUE(limit.Active());
        written = writer.Write(folder / "a.bas", error);
        // 100000 bytes also exceed the limit, so WriteFileReplacing is put through the same
        // failure as Write.
        const Bytes big(100000, 7);
        bytesWritten = WriteFileReplacing(folder / "a.bas", big.data(), big.size(), bytesError);
    }

    EXPECT_FALSE(written);
    EXPECT_NE(error.find("write failed"), std::string::npos) << error;
    EXPECT_FALSE(bytesWritten);
    EXPECT_FALSE(bytesError.empty());
    EXPECT_EQ(ReadBytes(folder / "a.bas"), old);
    EXPECT_EQ(FolderContents(folder.Path()), std::vector<std::string>{"a.bas"});
}

TEST_F(ArchiveWriterTest, WriteFileReplacingWritesAndReplaces) {
    const std::string path = folder / "out.bin";
    // The first version is longer than the second, so any old bytes left behind the new contents
    // would show up in the comparison.
    const Bytes first = BytesOf("first version, longer");
    const Bytes second = BytesOf("second");
    ASSERT_TRUE(WriteFileReplacing(path, first.data(), first.size(), error)) << error;
    EXPECT_EQ(ReadBytes(path), first);
    ASSERT_TRUE(WriteFileReplacing(path, second.data(), second.size(), error)) << error;
    EXPECT_EQ(ReadBytes(path), second);
    // A null pointer is accepted together with size 0 and produces an empty file.
    ASSERT_TRUE(WriteFileReplacing(path, nullptr, 0, error)) << error;
    EXPECT_TRUE(ReadBytes(path).empty());
    // ReadBytes also returns nothing for a file that does not exist, so this listing is what
    // proves that the empty out.bin is there.
    EXPECT_EQ(FolderContents(folder.Path()), std::vector<std::string>{"out.bin"});
}

} // namespace
} // namespace pyrelume
