#pragma once
// The program's life around its window: show it, run the message loop until it is closed, then
// stop every thread and release the state only once they have all ended.

#include <functional>

#include "app/window/main_window.h"

namespace ui {

struct ProgramEnd {
    int exitCode = 0;
    // False when some thread was still running after the wait: the state was left alone, and
    // the caller must leave the process without running static destructors under it.
    bool stateReleased = false;
};

// Needs a QApplication and a created state. Installs the process-events hook, shows the window
// (SearchCooldown 0 once it exists), starts opening the environment's chapter store, runs the
// loop until the window closes, then shuts down.
// `onShown` runs once the window is on screen (tests drive the window from it).
ProgramEnd RunProgram(WindowHandlers handlers = WindowHandlers::Program(),
                      const std::function<void(MainWindow&)>& onShown = {});

}  // namespace ui
