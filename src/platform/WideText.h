// WideText: UTF-8 to and from Windows' UTF-16, for the wide-character API.
//
// The program keeps its texts (paths included) in UTF-8 on every system; only calls into
// Windows turn them into UTF-16, so that folders named in any language work. Internal to
// src/platform/, Windows build only.
#pragma once

#include <string>

namespace pyrelume::platform {

// Invalid UTF-8 becomes U+FFFD, as Windows converts it; an empty text stays empty.
std::wstring WideFromUtf8(const std::string& text);
std::string Utf8FromWide(const std::wstring& text);

} // namespace pyrelume::platform
