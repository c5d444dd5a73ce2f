// The launcher tests' stand-in for the show on Windows: writes the folder it was started
// in (UTF-8) into started.txt there, and the arguments it got after its own name into
// arguments.txt, then ends.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::string Utf8(const std::wstring& text) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                      nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                            nullptr, nullptr);
    return out;
}

void Write(const wchar_t* name, const std::string& text) {
    if (FILE* f = _wfopen(name, L"wb")) {
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    wchar_t folder[32768];
    const DWORD length = GetCurrentDirectoryW(32768, folder);
    std::wstring arguments;
    for (int i = 1; i < argc; ++i)
        arguments += (i > 1 ? L" " : L"") + std::wstring(argv[i]);
    Write(L"arguments.txt", Utf8(arguments));
    // Last: the test waits for this file.
    Write(L"started.txt", Utf8(std::wstring(folder, length)));
    return 0;
}
