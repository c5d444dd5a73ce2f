// SettingsFolder: the two rules, and the one this system follows.
#include "platform/SettingsFolder.h"

#include <cstdlib>

namespace pyrelume::platform {

// Builds the settings path from environment values that UserSettingsFolder reads for the system it
// is compiled for. A relative xdgConfigHome is passed over: "conf" with home "/home/u" gives
// "/home/u/.config/pyrelume".
std::string XdgSettingsFolder(const char* xdgConfigHome, const char* home) {
    std::string folder;
    if (xdgConfigHome != nullptr && xdgConfigHome[0] == '/') {
        folder = xdgConfigHome;
    } else if (home != nullptr && home[0] != '\0') {
        folder = std::string(home) + "/.config";
    } else {
        return {};
    }
    // Both branches leave folder non-empty, as back() requires.
    if (folder.back() != '/') folder += '/';
    return folder + "pyrelume";
}

std::string AppDataSettingsFolder(const char* appData) {
    if (appData == nullptr || appData[0] == '\0') return {};
    std::string folder = appData;
    // Either separator counts as an ending, so "C:/d/" gives "C:/d/Pyrelume".
    if (folder.back() != '\\' && folder.back() != '/') folder += '\\';
    return folder + "Pyrelume";
}

std::string UserSettingsFolder() {
#ifdef _WIN32
    return AppDataSettingsFolder(std::getenv("APPDATA"));
#else
    return XdgSettingsFolder(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
#endif
}

} // namespace pyrelume::platform
