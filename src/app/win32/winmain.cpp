// Start-up and shutdown of Sorvane on Windows.

#include <cstdio>
#include <cstdlib>

#include "app/control_log.h"
#include "app/runtime.h"
#include "app/state.h"
#include "app/win32/program.h"
#include "search/settings.h"

int main() {
    if (!rt::InitRunTime()) {
        // Novels are saved by full path, so this costs nothing else.
        std::fputs("sorvane: cannot make the program's directory the current directory\n", stderr);
    }
    CreateState();
    LoadSettings();
    ui::StartControlLogFromEnvironment();

    const ui::win32::ProgramEnd end = ui::win32::RunProgram();
    ui::StopControlLog();
    if (!end.stateReleased) {
        // A thread outlived the wait and may still touch the state or the run time: leave
        // without running destructors under it rather than crash on the way out.
        std::fflush(nullptr);
        std::_Exit(end.exitCode);
    }
    return end.exitCode;
}
