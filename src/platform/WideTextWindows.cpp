// WideTextWindows: the conversions through MultiByteToWideChar and WideCharToMultiByte.
#include "platform/WideText.h"

#include <windows.h>

namespace pyrelume::platform {

// Both conversions call the API twice: first with no output buffer, which only returns the length
// needed, then into a string of exactly that length. The explicit input size keeps embedded nulls
// and leaves the terminator out of the count.
std::wstring WideFromUtf8(const std::string& text) {
    if (text.empty()) return {};
    const int length =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (length <= 0) return {};
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                        length);
    return wide;
}

std::string Utf8FromWide(const std::wstring& text) {
    // The API reports an input length of 0 as an error, so an empty text returns first.
    if (text.empty()) return {};
    // With CP_UTF8 the last two arguments must be null, or the call fails.
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                           nullptr, 0, nullptr, nullptr);
    if (length <= 0) return {};
    std::string utf8(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), length,
                        nullptr, nullptr);
    return utf8;
}

} // namespace pyrelume::platform
