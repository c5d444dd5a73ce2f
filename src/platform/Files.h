// Files: the few file operations whose form differs between systems.
//
// Writing a file safely means a new file beside the old one that nobody else made, then
// the new one in the old one's place, with what the user had given the old one (its
// owner and permissions on Linux). Paths are in the system's narrow encoding, as for
// std::fopen.
#pragma once

#include <cstdio>
#include <string>

namespace pyrelume::platform {

// Opens path for writing in binary, made by this call: null when anything is there
// already (errno EEXIST) or it cannot be made (errno says why).
std::FILE* CreateNewFile(const std::string& path);

// Gives replacement the owner and group of original where the user may (only root may
// give a file away; anyone may keep their own group). Nothing on systems without file
// owners of this kind.
void KeepOwner(const std::string& original, const std::string& replacement);

} // namespace pyrelume::platform
