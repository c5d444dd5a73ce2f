// FilesPosix: exclusive creation through fopen's "x", owners through chown.
#include "platform/Files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>

namespace pyrelume::platform {

std::FILE* CreateNewFile(const std::string& path) {
    return std::fopen(path.c_str(), "wbx");
}

void KeepOwner(const std::string& original, const std::string& replacement) {
    struct stat old {};
    if (::stat(original.c_str(), &old) != 0) return;
    // A failure leaves the new file the user's, as a copy would be.
    if (::chown(replacement.c_str(), old.st_uid, old.st_gid) != 0)
        (void)::chown(replacement.c_str(), std::uint32_t(-1), old.st_gid);
}

} // namespace pyrelume::platform
