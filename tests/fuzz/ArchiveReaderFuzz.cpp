// libFuzzer target for the archive reader: the input is written out as an archive
// file, opened read-only and every record is loaded, once without a key and once with
// one, so that table parsing, the size checks, decryption and inflate all see
// hostile bytes. Besides crashes, sanitizer reports and leaks, every load is held to
// what the reader promises its callers:
// - a failed load hands out no data (whatever the buffer held before is gone) and
//   says why;
// - a successful load hands out exactly the announced size, with the announced MD5;
// - a record loaded by name is the record FindRecord names, byte for byte;
// - the stream form leaves stream and position alone on failure, and otherwise writes
//   the same bytes at the position.
#include "FuzzChecks.h"
#include "archive/Archive.h"
#include "archive/Md5.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

using pyrelume::fuzz::Require;

const std::string& ScratchPath() {
    static const std::string path =
        (std::filesystem::temp_directory_path() /
         ("pyrelume-archive-fuzz-" + std::to_string(std::random_device{}())))
            .string();
    // The scratch file goes when the process ends normally (a crash keeps it, which
    // does no harm: the input is saved by the fuzzer anyway).
    static const bool cleanupRegistered =
        std::atexit([] { std::remove(ScratchPath().c_str()); }) == 0;
    (void)cleanupRegistered;
    return path;
}

// What a buffer holds before a load: a failed load must not leave it behind.
const std::vector<std::uint8_t>& Stale() {
    static const std::vector<std::uint8_t> bytes = {0xA5, 0x5A, 0xA5};
    return bytes;
}

// The promises of one finished load of the entry at index (as the reread table has it).
void CheckLoad(const pyrelume::Archive& archive, bool loaded, std::int32_t index,
               const std::vector<std::uint8_t>& data) {
    if (!loaded) {
        Require(data.empty(), "a failed load hands out no data");
        Require(archive.LastLoadStatus() != pyrelume::LoadStatus::Ok, "a failed load says why");
        return;
    }
    Require(archive.LastLoadStatus() == pyrelume::LoadStatus::Ok, "a load that worked is Ok");
    const pyrelume::RecordInfo* info = archive.RecordInfoAt(index);
    Require(info != nullptr, "a loaded record is in the table");
    Require(data.size() == static_cast<std::size_t>(info->OriginalSize),
            "a loaded record has its announced size");
    Require(pyrelume::Md5::Of(data.data(), data.size()) == info->Checksum,
            "a loaded record has its announced digest");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::FILE* file = std::fopen(ScratchPath().c_str(), "wb");
    if (file == nullptr) return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);

    pyrelume::Archive archive;
    archive.SetFileName(ScratchPath());
    archive.SetOpenMode(pyrelume::opReadOnly);
    archive.EnsureOpen();
    std::vector<std::uint8_t> byIndex;
    std::vector<std::uint8_t> byName;
    std::vector<std::uint8_t> first;
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1) archive.SetKey("fuzz");
        const std::int32_t count = archive.RecordCount();
        for (std::int32_t i = 0; i < count && i < 64; ++i) {
            byIndex = Stale();
            const bool indexLoaded = archive.LoadRecordAt(i, byIndex);
            CheckLoad(archive, indexLoaded, i, byIndex);

            // By name: the first entry of that name, which may be an earlier one.
            const std::string name = archive.RecordNameAt(i);
            const std::int32_t found = archive.FindRecord(name);
            byName = Stale();
            const bool nameLoaded = archive.LoadRecord(name, byName);
            if (found < 0) {
                // Only when the table could not be read again: nothing to compare.
                Require(!nameLoaded && byName.empty(), "a name not found loads nothing");
                continue;
            }
            Require(found <= i, "a name finds its first entry");
            CheckLoad(archive, nameLoaded, found, byName);
            first = Stale();
            const bool firstLoaded = archive.LoadRecordAt(found, first);
            Require(nameLoaded == firstLoaded && byName == first,
                    "a record by name is the record FindRecord names");

            std::vector<std::uint8_t> stream = Stale();
            std::size_t position = 1;
            const bool streamed = archive.LoadRecordToStream(name, stream, position);
            Require(streamed == nameLoaded, "the stream form loads as LoadRecord does");
            if (streamed) {
                Require(position == 1 + byName.size() &&
                            std::equal(byName.begin(), byName.end(), stream.begin() + 1),
                        "the stream form writes the record at the position");
            } else {
                Require(position == 1 && stream == Stale(),
                        "a failed stream load leaves stream and position alone");
            }
        }
        archive.FindRecord("palace.image");
        archive.RecordTypeAt(0);
    }
    return 0;
}
