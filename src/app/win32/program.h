#pragma once
// The program's life around its Win32 window: show it, run the message loop until it is
// destroyed, then end as the Linux program does (ShutDownProgram).

#include <functional>

#include "app/win32/main_window.h"

namespace ui::win32 {

struct ProgramEnd {
    int exitCode = 0;
    // False when some thread was still running after the wait: the state was left alone, and
    // the caller must leave the process without running static destructors under it.
    bool stateReleased = false;
};

// Needs a created state. Installs the window-thread hooks, shows the window (SearchCooldown 0
// once it exists), starts opening the environment's chapter store, runs the loop until the
// window is destroyed, then shuts down.
// `onShown` runs on the window's thread once the window is on screen (tests start their driver
// from it).
ProgramEnd RunProgram(WindowHandlers handlers = WindowHandlers::Program(),
                      const std::function<void(MainWindow&)>& onShown = {},
                      int showCommand = SW_SHOWNORMAL);

}  // namespace ui::win32
