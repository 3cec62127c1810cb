#pragma once
// What every view of the control model shares: the routines its events run, the chrome handlers
// that act on the model alone, and the program's end once the window has closed. Nothing here
// knows which window toolkit runs.

#include <functional>

namespace ui {

// The routines the window's events run. Tests replace them to watch the calls.
struct WindowHandlers {
    std::function<void()> pressSearch;     // 搜索_超级按钮, and Enter in 搜索_编辑框
    std::function<void(int)> showResult;   // 搜索_超级按钮1 .. 搜索_超级按钮5
    std::function<void()> download;        // 下载_超级按钮
    std::function<void()> rename;          // 原尺寸_超级按钮
    std::function<void()> overwrite;       // 现尺寸_超级按钮

    static WindowHandlers Program();  // the program's own routines
};

// Chrome handlers; they run on the window's thread and act on the control model.
void SearchBoxGotFocus();
void SearchBoxLostFocus();
void TipLabelMouseMoved();
// While the progress area is shown it covers the download button, which then takes no click: a
// click meant for the area would otherwise restart the running download, or empty a finished
// one before it is saved.
bool DownloadButtonCovered();

// How long shutdown waits for running threads. Stopping aborts transfers at once, so they
// normally end within a fraction of a second.
constexpr int kShutdownWaitMs = 1500;
// How long of that wait shutdown spends at most on chapters still waiting for the chapter
// store: one not stored is only fetched again next time.
constexpr int kStoreCloseMs = 1000;

// Asks every thread to stop, waits up to `waitMs` for them and releases the state when none is
// left; within the same `waitMs` (and kStoreCloseMs at most), commits what waits for the
// chapter store and closes it.
// Returns whether the state was released.
bool ShutDownProgram(int waitMs = kShutdownWaitMs);

}  // namespace ui
