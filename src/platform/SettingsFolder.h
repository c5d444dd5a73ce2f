// SettingsFolder: where the user's settings of the show live on this system.
//
// Linux: $XDG_CONFIG_HOME/pyrelume when that is an absolute path, else
// $HOME/.config/pyrelume. Windows: %APPDATA%\Pyrelume (the roaming application data
// of the user). Nothing is created here; the folder may not exist.
#pragma once

#include <string>

namespace pyrelume::platform {

// The rules on their parts (null for a variable that is not set); empty when the
// variables name no folder.
std::string XdgSettingsFolder(const char* xdgConfigHome, const char* home);
std::string AppDataSettingsFolder(const char* appData);

// The rule of this system on its environment.
std::string UserSettingsFolder();

} // namespace pyrelume::platform
