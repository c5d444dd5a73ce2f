// RuntimeDir: the user's runtime folder where a screensaver host has cut it from the
// environment.
//
// The sound servers (PulseAudio, PipeWire) put their sockets in $XDG_RUNTIME_DIR.
// mate-screensaver starts hacks with only DISPLAY, HOME, PATH, LANG, XAUTHORITY,
// SESSION_MANAGER and DBUS_SESSION_BUS_ADDRESS, so a show there would find no server and
// play nothing. The session manager makes that folder as /run/user/UID, owned by the
// user and closed to everyone else; a folder there that is not so (a link, someone
// else's, open to others) is not taken. Nothing is created or written.
#pragma once

#include <string>

namespace pyrelume::platform {

// What lstat says of a folder.
struct FolderFacts {
    bool exists = false;
    bool directory = false; // a folder itself, not a link to one
    unsigned owner = 0;
    unsigned mode = 0; // permission bits
};

// True when a folder with these facts can be user uid's runtime folder.
bool IsRuntimeDirOf(const FolderFacts& facts, unsigned uid);

// The facts of the folder at path (exists false when lstat fails).
FolderFacts FolderFactsOf(const std::string& path);

// The runtime folder the show's libraries should use: xdgRuntimeDir when it is set and
// not empty, else base/UID when that is uid's runtime folder, else empty.
std::string RuntimeDirFor(const char* xdgRuntimeDir, unsigned uid,
                          const std::string& base = "/run/user");

// Sets XDG_RUNTIME_DIR to the user's runtime folder when the environment has none and
// the folder is there.
void UseUsersRuntimeDir();

} // namespace pyrelume::platform
