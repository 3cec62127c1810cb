#include <windows.h>

#include "stop.h"

namespace {
HANDLE stopped = nullptr;  // set once by the console's handler thread

BOOL WINAPI OnConsoleEvent(DWORD) {
    SetEvent(stopped);
    return TRUE;
}
}  // namespace

void PrepareForStop() {
    stopped = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

void WaitForStop() { WaitForSingleObject(stopped, INFINITE); }
