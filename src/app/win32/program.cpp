#include "app/win32/program.h"

#include <memory>

#include "app/state.h"
#include "store/chapter_store.h"

namespace ui::win32 {

namespace {

constexpr UINT kRunMessage = WM_APP + 2;
constexpr wchar_t kRelayClass[] = L"SorvaneRelay";

// Work other threads hand to the window's thread (rt::RunOnWindowThread) arrives as a message
// to a message-only window: a thread message would be lost while a modal loop runs (the move
// of the window by its title strip).
LRESULT CALLBACK RelayProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == kRunMessage) {
        std::unique_ptr<std::function<void()>> routine(reinterpret_cast<std::function<void()>*>(lp));
        if (*routine) (*routine)();
        return 0;
    }
    return DefWindowProcW(h, msg, wp, lp);
}

HWND CreateRelay() {
    static const bool registered = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = RelayProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = kRelayClass;
        return RegisterClassExW(&wc) != 0;
    }();
    if (!registered) return nullptr;
    return CreateWindowExW(0, kRelayClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
}

// Drops, without running them, the routines still waiting for the relay.
void DropWaiting(HWND relay) {
    MSG m;
    while (PeekMessageW(&m, relay, kRunMessage, kRunMessage, PM_REMOVE))
        delete reinterpret_cast<std::function<void()>*>(m.lParam);
}

void InstallWindowThreadHooks(HWND relay, MainWindow& window) {
    const DWORD windowThread = GetCurrentThreadId();
    // Long loops on the window's thread keep the window responsive; other threads must never
    // run the window's messages.
    rt::SetProcessEventsHook([windowThread, &window] {
        if (GetCurrentThreadId() != windowThread) return;
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            if (m.message == WM_QUIT) {
                // The loop of RunProgram must still see it.
                PostQuitMessage(static_cast<int>(m.wParam));
                return;
            }
            if (window.PreTranslate(m)) continue;
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
    });
    rt::SetRunOnWindowThreadHook([relay](std::function<void()> routine) {
        auto* held = new std::function<void()>(std::move(routine));
        if (!PostMessageW(relay, kRunMessage, 0, reinterpret_cast<LPARAM>(held))) delete held;
    });
}

}  // namespace

ProgramEnd RunProgram(WindowHandlers handlers, const std::function<void(MainWindow&)>& onShown,
                      int showCommand) {
    ProgramEnd end;
    HWND relay = CreateRelay();
    {
        MainWindow window(std::move(handlers));
        InstallWindowThreadHooks(relay, window);
        if (!window.Create()) {
            rt::SetProcessEventsHook({});
            end.exitCode = 1;
        } else {
            window.Show(showCommand);
            // The window exists: searches may start from now on.
            State().SearchCooldown = 0;
            // Opened only now, and beside the window's thread: a large or damaged store never
            // holds up the window.
            store::OpenFromEnvironmentLater();
            if (onShown) onShown(window);
            MSG m;
            BOOL got;
            while ((got = GetMessageW(&m, nullptr, 0, 0)) > 0) {
                if (window.PreTranslate(m)) continue;
                TranslateMessage(&m);
                DispatchMessageW(&m);
            }
            end.exitCode = got == 0 ? static_cast<int>(m.wParam) : 1;
        }
        rt::SetProcessEventsHook({});
    }
    // Work handed to the window's thread from now on waits and is never run: the loop is over,
    // and nothing may start once the window has closed. The hook goes only once no thread is
    // left to use it.
    end.stateReleased = ShutDownProgram();
    if (end.stateReleased) {
        rt::SetRunOnWindowThreadHook({});
        DropWaiting(relay);
        DestroyWindow(relay);
    }
    return end;
}

}  // namespace ui::win32
