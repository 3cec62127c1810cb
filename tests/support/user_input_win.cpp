#include "support/user_input.h"

#include <atomic>
#include <memory>

#include "app/runtime.h"
#include "support/wait.h"

namespace input {
namespace {

bool CursorAt(POINT p) {
    POINT now;
    return GetCursorPos(&now) && now.x == p.x && now.y == p.y;
}

}  // namespace

POINT Centre(HWND h) {
    RECT r;
    GetWindowRect(h, &r);
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

bool SyncWithWindowThread() {
    // Shared, not on this stack: a routine that runs after the wait gave up must not write a
    // variable that is gone.
    auto done = std::make_shared<std::atomic<bool>>(false);
    rt::RunOnWindowThread([done] { *done = true; });
    return WaitFor([&done] { return done->load(); }, 10000);
}

bool MoveTo(POINT p) {
    INPUT in{};
    in.type = INPUT_MOUSE;
    in.mi.dx = MulDiv(p.x, 65536, GetSystemMetrics(SM_CXSCREEN)) + 1;
    in.mi.dy = MulDiv(p.y, 65536, GetSystemMetrics(SM_CYSCREEN)) + 1;
    in.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    // Under Wine the window's thread moves the X pointer after Windows' cursor has moved, and
    // the X server's report of an earlier move can still come in: a press is sent only once
    // the pointer has settled where it was sent.
    return WaitFor([&] {
        if (!CursorAt(p)) SendInput(1, &in, sizeof in);
        if (!WaitFor([p] { return CursorAt(p); }, 1000)) return false;
        return SyncWithWindowThread() && SyncWithWindowThread() && CursorAt(p);
    }, 10000);
}

void Button(DWORD flag) {
    INPUT in{};
    in.type = INPUT_MOUSE;
    in.mi.dwFlags = flag;
    SendInput(1, &in, sizeof in);
}

bool ClickAt(POINT p) {
    const bool there = MoveTo(p);
    Button(MOUSEEVENTF_LEFTDOWN);
    Button(MOUSEEVENTF_LEFTUP);
    return there;
}

void Wheel(int delta) {
    INPUT in{};
    in.type = INPUT_MOUSE;
    in.mi.dwFlags = MOUSEEVENTF_WHEEL;
    in.mi.mouseData = static_cast<DWORD>(delta);
    SendInput(1, &in, sizeof in);
}

void Key(WORD vk) {
    INPUT in[2]{};
    in[0].type = in[1].type = INPUT_KEYBOARD;
    in[0].ki.wVk = in[1].ki.wVk = vk;
    in[1].ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(2, in, sizeof in[0]);
}

void Type(const std::wstring& text) {
    for (wchar_t c : text) {
        INPUT in[2]{};
        in[0].type = in[1].type = INPUT_KEYBOARD;
        in[0].ki.wScan = in[1].ki.wScan = c;
        in[0].ki.dwFlags = KEYEVENTF_UNICODE;
        in[1].ki.dwFlags = KEYEVENTF_UNICODE | KEYEVENTF_KEYUP;
        SendInput(2, in, sizeof in[0]);
    }
}

}  // namespace input
