#include "app/window/program.h"

#include <QApplication>
#include <QThread>

#include "app/state.h"
#include "app/handlers.h"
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
