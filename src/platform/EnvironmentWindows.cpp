// EnvironmentWindows: the system's environment block and the C library's copy of it.
#include "platform/Environment.h"

#include "platform/WideText.h"

#include <windows.h>

#include <cstdlib>

namespace pyrelume::platform {

void SetEnvironment(const char* name, const char* value, bool overwrite) {
    const std::wstring wideName = WideFromUtf8(name);
    if (!overwrite && GetEnvironmentVariableW(wideName.c_str(), nullptr, 0) > 0) return;
    const std::wstring wideValue = WideFromUtf8(value);
    SetEnvironmentVariableW(wideName.c_str(), wideValue.c_str());
    _wputenv_s(wideName.c_str(), wideValue.c_str());
}

void UnsetEnvironment(const char* name) {
    const std::wstring wideName = WideFromUtf8(name);
    SetEnvironmentVariableW(wideName.c_str(), nullptr);
    // An empty value removes the C library's variable.
    _wputenv_s(wideName.c_str(), L"");
}

} // namespace pyrelume::platform
