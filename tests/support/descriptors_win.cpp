#include <windows.h>

#include "support/descriptors.h"

int OpenDescriptors() {
    DWORD count = 0;
    // A Windows process always holds handles; Wine answers none.
    if (!GetProcessHandleCount(GetCurrentProcess(), &count) || count == 0) return -1;
    return static_cast<int>(count);
}
