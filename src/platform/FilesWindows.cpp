// FilesWindows: exclusive creation through _open's O_EXCL (the C library here has no
// "x" mode); files have no owner to carry over.
#include "platform/Files.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

namespace pyrelume::platform {

std::FILE* CreateNewFile(const std::string& path) {
    const int fd =
        _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd < 0) return nullptr;
    std::FILE* file = _fdopen(fd, "wb");
    if (file == nullptr) _close(fd);
    return file;
}

void KeepOwner(const std::string&, const std::string&) {}

} // namespace pyrelume::platform
