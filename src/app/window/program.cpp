#include "app/window/program.h"

#include <QApplication>
#include <QThread>
#include <algorithm>
#include <chrono>

#include "app/state.h"
#include "store/chapter_store.h"

namespace ui {

namespace {

// Long loops on the window's thread call rt::ProcessEvents so the window stays responsive;
// other threads must never run the window's events. Work that other threads hand to the window's
// thread (rt::RunOnWindowThread) waits in its event queue.
void InstallWindowThreadHooks() {
    QThread* windowThread = QThread::currentThread();
    rt::SetProcessEventsHook([windowThread] {
        if (QThread::currentThread() == windowThread) QCoreApplication::processEvents();
    });
    rt::SetRunOnWindowThreadHook([](std::function<void()> routine) {
        QMetaObject::invokeMethod(qApp, std::move(routine), Qt::QueuedConnection);
    });
}

}  // namespace

bool ShutDownProgram(int waitMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    rt::RequestStop();
    const bool ended = rt::WaitForThreads(waitMs);
    // Chapters fetched up to the last moment are committed in the time left; the rest are only
    // fetched again next time, which is no reason to keep the user waiting.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    store::Close(static_cast<int>(std::clamp<long long>(left.count(), 0, kStoreCloseMs)));
    if (!ended) {
        // A save that did not heed the stop in time leaves no temporary file behind.
        rt::RemoveUnfinishedFiles();
        return false;
    }
    ReleaseState();
    return true;
}

ProgramEnd RunProgram(WindowHandlers handlers, const std::function<void(MainWindow&)>& onShown) {
    ProgramEnd end;
    InstallWindowThreadHooks();
    {
        MainWindow window(std::move(handlers));
        QObject::connect(&window, &MainWindow::Closed, qApp, &QCoreApplication::quit);
        window.show();
        // The window exists: searches may start from now on.
        State().SearchCooldown = 0;
        // Opened only now, and beside the window's thread: a large or damaged store never holds
        // up the window.
        store::OpenFromEnvironmentLater();
        if (onShown) onShown(window);
        end.exitCode = QApplication::exec();
    }
    rt::SetProcessEventsHook({});
    // Work handed to the window's thread from now on is queued and never run: the loop is over,
    // and nothing may start once the window has closed. The hook goes only once no thread is left
    // to use it.
    end.stateReleased = ShutDownProgram();
    if (end.stateReleased) {
        rt::SetRunOnWindowThreadHook({});
        // What threads handed over after the loop ended would act on a state that is gone.
        QCoreApplication::removePostedEvents(qApp, QEvent::MetaCall);
    }
    return end;
}

}  // namespace ui
