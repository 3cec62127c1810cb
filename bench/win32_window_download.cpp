// One source A download through the Win32 window, as a user makes it; bench_wine_window_download
// on Linux serves the pages from nginx, runs curl beside it and starts this program under Wine:
//
//   win32_window_download BASE KEY CHAPTERS STORE
//
// BASE is the address the pages are served from, KEY the novel's key on source A, CHAPTERS its
// number of chapters, STORE 1 to download with a fresh chapter store, as the program starts by
// default, or 0 without one. The program shows its window with the result chosen, clicks 下载 at
// its place on the screen and times until the search button shows 保存, then clicks 保存, waits
// for the file and closes the window with its close button. It prints one line:
//
//   seconds=S cpu=C bytes=N
//
// S: wall time from the click to 保存 on the screen; C: the processor time (user and system) of
// the process in that time; N: the saved file's size. On failure it says why on standard error
// and ends with status 1.

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "app/controls.h"
#include "app/runtime.h"
#include "app/state.h"
#include "app/win32/program.h"
#include "search/sources.h"
#include "shown_result.h"
#include "store/chapter_store.h"
#include "support/environment.h"
#include "support/temp_dir.h"
#include "support/user_input.h"
#include "support/wait.h"

namespace {

using ui::win32::MainWindow;

double ProcessCpuSeconds() {
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0;
    const auto seconds = [](const FILETIME& t) {
        return ((static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e7;
    };
    return seconds(kernel) + seconds(user);
}

// Whether the window shows `want` on the control, asked on the window's thread after everything
// before it there.
bool ShowsNow(MainWindow& w, ui::Ctl c, const std::wstring& want) {
    auto answer = std::make_shared<std::atomic<int>>(-1);
    rt::RunOnWindowThread([&w, c, want, answer] { *answer = w.ShownText(c) == want ? 1 : 0; });
    return WaitFor([&answer] { return answer->load() >= 0; }, 10000) && answer->load() == 1;
}

// Looks every millisecond, as the Linux benchmark does in its event loop.
bool Shows(MainWindow& w, ui::Ctl c, const std::wstring& want, int ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!ShowsNow(w, c, want)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

struct Outcome {
    std::string error;  // empty when the download and the save went through
    double seconds = 0, cpu = 0;
};

Outcome Drive(MainWindow& w, const char* key, int chapters, bool withStore) {
    if (withStore && !WaitFor([] { return store::IsOpen(); }, 30000)) return {"the chapter store did not open"};
    bench::ShowSourceAResult(key, chapters);
    if (!Shows(w, ui::小说名称_编辑框, L"bench", 10000) || !Shows(w, ui::下载_超级按钮, L"下载", 10000))
        return {"the window is not ready for a download"};
    // The pointer is in place before the clock starts: the press is what is timed from.
    if (!input::MoveTo(input::Centre(w.Control(ui::下载_超级按钮)))) return {"the pointer never reached 下载"};
    Outcome out;
    const double cpuStart = ProcessCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    input::Button(MOUSEEVENTF_LEFTDOWN);
    input::Button(MOUSEEVENTF_LEFTUP);
    const bool done = Shows(w, ui::搜索_超级按钮, L"保存", 300000);
    out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    out.cpu = ProcessCpuSeconds() - cpuStart;
    if (!done) return {"the window never showed 保存"};
    if (State().ChaptersDone != chapters) return {"not every chapter was counted"};
    if (!input::ClickAt(input::Centre(w.Control(ui::搜索_超级按钮))) ||
        !Shows(w, ui::搜索_超级按钮, L"搜索", 60000))
        return {"the save did not end"};
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: win32_window_download BASE KEY CHAPTERS STORE\n");
        return 2;
    }
    const std::string base = argv[1];
    const char* key = argv[2];
    const int chapters = std::atoi(argv[3]);
    const bool withStore = std::atoi(argv[4]) == 1;

    TempDir dir;
    env::Scoped env("SORVANE_SAVE_DIR", dir.path().c_str());
    env.Change("SORVANE_CACHE", withStore ? nullptr : "off");
    env.Change("SORVANE_CACHE_DIR", dir.File("store").c_str());
    CreateState();
    ui::ResetControls();
    SetSourceBases(base, base, base);

    Outcome outcome;
    std::thread driver;
    const auto end = ui::win32::RunProgram(ui::WindowHandlers::Program(), [&](MainWindow& w) {
        SetForegroundWindow(w.Handle());
        driver = std::thread([&w, &outcome, key, chapters, withStore] {
            outcome = Drive(w, key, chapters, withStore);
            HWND main = w.Handle();
            input::ClickAt(input::Centre(w.Control(ui::窗口位置_销毁)));
            if (!WaitFor([main] { return !IsWindow(main); }, 10000)) PostMessageW(main, WM_CLOSE, 0, 0);
        });
    });
    driver.join();
    const std::size_t bytes = dir.Get(bench::kSavedFile).size();
    if (outcome.error.empty() && bytes == 0) outcome.error = "no saved file";
    if (!outcome.error.empty()) {
        std::fprintf(stderr, "win32_window_download: %s\n", outcome.error.c_str());
        return 1;
    }
    std::printf("seconds=%.4f cpu=%.4f bytes=%zu\n", outcome.seconds, outcome.cpu, bytes);
    std::fflush(stdout);
    // A thread that outlived the close may still use the state: leave without tearing it down.
    if (!end.stateReleased) std::_Exit(0);
    return 0;
}
