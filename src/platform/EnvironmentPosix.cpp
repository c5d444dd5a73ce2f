// EnvironmentPosix: setenv and unsetenv.
#include "platform/Environment.h"

#include <cstdlib>

namespace pyrelume::platform {

// Hands both calls to the C library, turning overwrite into the 1 or 0 setenv expects.
void SetEnvironment(const char* name, const char* value, bool overwrite) {
    setenv(name, value, overwrite ? 1 : 0);
}

void UnsetEnvironment(const char* name) {
    unsetenv(name);
}

} // namespace pyrelume::platform
