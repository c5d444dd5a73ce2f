/*
 * Reads a file in 64 KiB chunks into the caller's vector and hands writes straight to the archive
 * writer's routine, reporting failure as false plus a reason.
 */
#include "ContentFiles.h"

#include "archive/ArchiveWriter.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

namespace pyrekit {

bool ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& data, std::string& error) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        error = std::strerror(errno);
        return false;
    }
    // Cleared only after the open succeeds, so a failed open leaves the caller's data as it was; a
    // later failure leaves the chunks read so far.
    data.clear();
    std::uint8_t buffer[65536];
    bool ok = true;
    for (;;) {
        const std::size_t got = std::fread(buffer, 1, sizeof buffer, file);
        // Nothing pyrekit reads may be larger than an archive record.
        if (data.size() + got > std::size_t(std::numeric_limits<std::int32_t>::max())) {
            error = "file too large (more than 2 GiB)";
            ok = false;
            break;
        }
        data.insert(data.end(), buffer, buffer + got);
        // A short count means end of file or an error, which only ferror tells apart. A
        // 131072-byte file takes two full reads, then a third returning 0.
        if (got < sizeof buffer) {
            if (std::ferror(file) != 0) {
                error = std::string("read error: ") + std::strerror(errno);
                ok = false;
            }
            break;
        }
    }
    std::fclose(file);
    return ok;
}

bool WriteFileAtomically(const std::string& path, const void* data, std::size_t size,
                         std::string& error) {
    return pyrelume::WriteFileReplacing(path, data, size, error);
}

} // namespace pyrekit
