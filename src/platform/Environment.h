// Environment: setting the program's environment variables.
//
// Both the C library's copy (getenv) and, on Windows, the system's (which SDL reads
// there) change together, so a variable set here is seen by every reader in the process.
#pragma once

namespace pyrelume::platform {

// Sets name to value (UTF-8); a variable already set stays as it is unless overwrite.
void SetEnvironment(const char* name, const char* value, bool overwrite = true);

// Removes name from the environment.
void UnsetEnvironment(const char* name);

} // namespace pyrelume::platform
