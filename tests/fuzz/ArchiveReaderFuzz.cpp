// libFuzzer target for the archive reader: the input is written out as an archive
// file, opened read-only and every record is loaded, once without a key and once with
// one, so that table parsing, the size checks, decryption and inflate all see
// hostile bytes. Any crash, sanitizer report or leak is a finding.
#include "archive/Archive.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <filesystem>
#include <random>
#include <vector>

namespace {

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
    std::vector<std::uint8_t> record;
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1) archive.SetKey("fuzz");
        const std::int32_t count = archive.RecordCount();
        for (std::int32_t i = 0; i < count && i < 64; ++i) {
            archive.LoadRecordAt(i, record);
            archive.LoadRecord(archive.RecordNameAt(i), record);
        }
        archive.FindRecord("palace.image");
        archive.RecordTypeAt(0);
    }
    return 0;
}
