// RuntimeDir: finding /run/user/UID with lstat.
#include "platform/RuntimeDir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace pyrelume::platform {

// Gives the process an XDG_RUNTIME_DIR when it is unset or empty. The candidate path is built from
// the uid, its facts are read with lstat and judged, and only a pass reaches setenv; otherwise the
// environment stays as it was.
bool IsRuntimeDirOf(const FolderFacts& facts, unsigned uid) {
    // A folder others may enter could hold a socket someone else put there.
    return facts.exists && facts.directory && facts.owner == uid && (facts.mode & 077) == 0;
}

FolderFacts FolderFactsOf(const std::string& path) {
    FolderFacts facts;
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return facts;
    facts.exists = true;
    facts.directory = S_ISDIR(st.st_mode);
    facts.owner = st.st_uid;
    // Drops the file type bits. Mode 0700 then passes the 077 test, while 0750 leaves 050 and
    // fails.
    facts.mode = st.st_mode & 07777;
    return facts;
}

std::string RuntimeDirFor(const char* xdgRuntimeDir, unsigned uid, const std::string& base) {
    if (xdgRuntimeDir != nullptr && xdgRuntimeDir[0] != '\0') return xdgRuntimeDir;
    const std::string folder = base + "/" + std::to_string(uid);
    return IsRuntimeDirOf(FolderFactsOf(folder), uid) ? folder : std::string();
}

void UseUsersRuntimeDir() {
    const char* set = std::getenv("XDG_RUNTIME_DIR");
    if (set != nullptr && set[0] != '\0') return;
    const std::string folder = RuntimeDirFor(nullptr, static_cast<unsigned>(getuid()));
    // Overwrite is 1 because the variable may exist but be empty, and with 0 setenv would leave it
    // so.
    if (!folder.empty()) setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
}

} // namespace pyrelume::platform
