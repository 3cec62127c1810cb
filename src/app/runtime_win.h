#pragma once
// Windows' headers and the conversions every Windows platform file needs. Included by the
// runtime_*_win.cpp files only. Inside, texts are UTF-8; they become wide strings only at the
// call of a Windows function, never through an ANSI code page.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// Windows names these as macros; the run-time routines have routines of the same names.
#undef DeleteFile

#include <string>
#include <string_view>

#include "app/runtime.h"

namespace rt::win {

// UTF-8 -> UTF-16; empty for bytes that are no UTF-8, which name no file.
std::wstring Wide(std::string_view utf8);
// UTF-16 -> UTF-8.
std::string Utf8(std::wstring_view wide);
// A path as Windows' file functions take it: wide, and for an absolute path longer than the
// classic limit, full and with the "\\?\" prefix that lifts the limit.
std::wstring SystemPath(const Path& path);

}  // namespace rt::win
