#pragma once
// Input as a user gives it on Windows: SendInput, so that Windows' own hit-testing and focus
// decide which control gets it. Shared by the window tests and the window benchmark; Windows
// only. Positions are screen coordinates.

#include <windows.h>

#include <string>

namespace input {

// The middle of a window.
POINT Centre(HWND h);
// Waits until the window's thread has handled every message and event sent before this call;
// false when it never answers.
bool SyncWithWindowThread();
// Moves the pointer and waits until it is there and the window's thread has seen it; false when
// it never gets there.
bool MoveTo(POINT p);
// One mouse button event (MOUSEEVENTF_LEFTDOWN, ...) where the pointer is.
void Button(DWORD flag);
// A left click at p, once the pointer is there.
bool ClickAt(POINT p);
// One wheel turn of `delta` (WHEEL_DELTA a notch; positive away from the user).
void Wheel(int delta);
// A key pressed and let go.
void Key(WORD vk);
// Characters as an input method hands them over, whatever the keyboard.
void Type(const std::wstring& text);

}  // namespace input
