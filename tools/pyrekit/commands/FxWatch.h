// FxWatch: "pyrekit fx watch", a window that runs an effect from its source and follows
// every save of it, for authors keeping it open beside their editor.
#pragma once

#include <string>
#include <vector>

namespace pyrekit {

int RunFxWatch(const std::vector<std::string>& args);
std::string WatchHelp();

} // namespace pyrekit
