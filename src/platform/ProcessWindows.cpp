// ProcessWindows: the shell's "open" of a program file, and the program's own path from
// GetModuleFileNameW.
#include "platform/Process.h"

#include "platform/WideText.h"

#include <windows.h>

#include <objbase.h>
#include <shellapi.h>

#include <vector>

namespace pyrelume::platform {

char PathSeparator() {
    return '\\';
}

const char* ExecutableSuffix() {
    return ".exe";
}

std::string OwnExecutablePath() {
    // GetModuleFileNameW truncates silently (and says so only through the length it
    // returns): grow until the path fits.
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return {};
        if (length < buffer.size())
            return Utf8FromWide(std::wstring(buffer.data(), static_cast<std::size_t>(length)));
        if (buffer.size() >= 32768) return {}; // the longest path Windows knows
        buffer.resize(buffer.size() * 2);
    }
}

int StartProcess(const std::string& programPath, const std::string& workingFolder) {
    if (programPath.empty() || workingFolder.empty()) return -1;
    const std::wstring file = WideFromUtf8(programPath);
    std::wstring folder = WideFromUtf8(workingFolder);
    // A launcher in a drive's root has the folder "D:", which Windows reads as the
    // drive's current folder, not its root.
    if (folder.size() == 2 && folder[1] == L':') folder += L'\\';
    // The shell may hand the start to a COM object of its own; it expects COM to be set
    // up on the calling thread (and a second set-up on a thread that has one is harmless).
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    SHELLEXECUTEINFOW info = {};
    info.cbSize = sizeof info;
    // NOASYNC: the launcher ends right after this call, which must not take an
    // unfinished start with it. FLAG_NO_UI: a missing program ends the launcher as
    // silently as a started one, with no error box of the shell's.
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.hwnd = nullptr;
    info.lpVerb = L"open";
    info.lpFile = file.c_str();
    info.lpParameters = L"";
    info.lpDirectory = folder.c_str();
    info.nShow = SW_HIDE;
    const BOOL started = ShellExecuteExW(&info);
    int id = -1;
    if (started) {
        // A start handed to a running program (DDE) has no process of its own.
        id = 0;
        if (info.hProcess != nullptr) {
            id = static_cast<int>(GetProcessId(info.hProcess));
            CloseHandle(info.hProcess);
        }
    }
    if (SUCCEEDED(com)) CoUninitialize();
    return id;
}

double ProcessCpuSeconds() {
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0.0;
    // FILETIME counts 100 ns steps.
    const auto seconds = [](const FILETIME& t) {
        return static_cast<double>((static_cast<unsigned long long>(t.dwHighDateTime) << 32) |
                                   t.dwLowDateTime) /
               1e7;
    };
    return seconds(kernel) + seconds(user);
}

} // namespace pyrelume::platform
