/*
 * Converts between UTF-8 and UTF-16 at the call of a Windows function. Each function calls the API
 * twice: first with no buffer to get the length, then to fill a string of exactly that length.
 */
#pragma once
// UTF-8 inside the tests, wide strings only at the call of a Windows function.

#include <windows.h>

#include <string>
#include <string_view>

namespace support_win {

inline std::wstring Wide(std::string_view utf8) {
    // An empty input returns early, since a zero-length conversion reports failure by returning 0.
    if (utf8.empty()) return {};
    // The explicit input size means no terminating NUL is counted, so the result holds none.
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                                      nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), w.data(), n);
    return w;
}

inline std::string Utf8(std::wstring_view wide) {
    if (wide.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                      nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), s.data(), n,
                        nullptr, nullptr);
    return s;
}

}  // namespace support_win
