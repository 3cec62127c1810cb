// Opening an address on Windows: the shell's "open" action, which starts the default browser.

#include "app/runtime_win.h"

#include <shellapi.h>

#include "app/runtime_system.h"

namespace rt::sys {

bool OpenInBrowser(const std::string& url) {
    const std::wstring wide = win::Wide(url);
    if (wide.empty()) return false;
    // Values above 32 mean the shell took the address.
    const HINSTANCE result =
        ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    return reinterpret_cast<INT_PTR>(result) > 32;
}

}  // namespace rt::sys
