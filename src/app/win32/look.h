#pragma once
// The Win32 window's look: the colours, fonts and pictures of the Linux window, drawn with GDI.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace look {

constexpr COLORREF kAccent = RGB(0x2f, 0x6f, 0x8f);
constexpr COLORREF kAccentHover = RGB(0x3b, 0x85, 0xa9);
constexpr COLORREF kAccentPressed = RGB(0x24, 0x58, 0x72);
constexpr COLORREF kAccentSoft = RGB(0xe3, 0xee, 0xf4);  // tinted fills: tip, hover
constexpr COLORREF kAccentSoftHover = RGB(0xd2, 0xe4, 0xee);
constexpr COLORREF kProgress = RGB(0x9c, 0xc4, 0xd6);
constexpr COLORREF kWindow = RGB(0xf4, 0xf6, 0xf8);
constexpr COLORREF kSurface = RGB(0xff, 0xff, 0xff);
constexpr COLORREF kEdge = RGB(0xd3, 0xdb, 0xe1);
constexpr COLORREF kInk = RGB(0x1f, 0x2d, 0x3a);
constexpr COLORREF kMuted = RGB(0x6b, 0x7a, 0x86);
constexpr COLORREF kFaint = RGB(0xa3, 0xaf, 0xb8);
constexpr COLORREF kClose = RGB(0xd9, 0x4f, 0x4f);
constexpr COLORREF kClosePressed = RGB(0xbd, 0x44, 0x44);

// "微软雅黑 Light" where it is installed, else a font every Windows has; `dpi` scales the size.
HFONT TextFont(double pointSize, bool medium, int dpi);
// The close button's "×": "等线 Light" first.
HFONT CloseFont(int dpi);

enum class ButtonStyle { Primary, Secondary, Result, Close, Picture };
enum class Picture { None, Rename, Overwrite };
// A flat button with rounded corners on `behind`, lit under the mouse, darker while held down.
void DrawButton(HDC dc, const RECT& r, ButtonStyle style, bool hover, bool down, Picture picture,
                COLORREF behind, HFONT font, const wchar_t* caption);

}  // namespace look
