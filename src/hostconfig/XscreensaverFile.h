// XscreensaverFile: applies an XscreensaverConfig edit to a preferences file on disk.
//
// The file is read whole, edited as text, and replaced only when the edit changes it: the
// old contents go to `<file>.bak` first, then the new contents are written to a temporary
// file in the same folder (same permissions and, where allowed, the same owner) and
// renamed over the file, so that a failure at any step leaves the file as it was. A file
// that is a symbolic link (a dotfiles folder, say) is edited where the link points, and
// the link stays. A missing file is created for `add` (XscreensaverConfig's minimal file)
// and is nothing to do for `remove`. Relies on POSIX (mkstemp, fsync, rename).
#pragma once

#include <string>

namespace pyrelume::hostconfig {

enum class FileCommand { Add, Remove };

struct FileEditReport {
    int exitStatus = 1;  // 0: done (changed or nothing to do); 1: failure, file untouched
    std::string message; // one line: what was done (exit 0) or what went wrong, naming the
                         // file (exit 1)
};

FileEditReport EditPreferencesFile(const std::string& path, FileCommand command);

// `$HOME/.xscreensaver`, or empty when HOME is unset or empty.
std::string DefaultPreferencesPath();

} // namespace pyrelume::hostconfig
