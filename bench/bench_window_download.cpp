// A source A download of 3000 chapters through the real, shown window, against nginx serving the
// chapter pages (UTF-8, about 7.5 KB each) as static files on loopback, beside the curl tool
// fetching the same pages with three parallel transfers in the same run.
//
//   build/bench/bench_window_download            (offscreen unless QT_QPA_PLATFORM says otherwise)
//
// Each repetition first runs curl, then clicks 下载 at its place in the window and times until the
// search button shows 保存; every control update of the download goes through the window. This
// runs without and then with the chapter store (a fresh store each time, as a first download).
// The summary lines give the medians of five repetitions, their ratio and the machine's load.
//   idle_rss_MB   resident size with the window shown, before the first download
//   cpu_ms / curl_cpu_ms  processor time (user and system) of the program during the download,
//                         including nginx's share nowhere, and of the curl run
//   download_peak_MB  peak resident size (VmHWM) during a download, from the click to 保存
//   save_peak_MB      peak resident size during the save that follows
//   novel_MB      the downloaded novel's size (GBK, as it would be saved)
// nginx (Debian's nginx-light) runs in a child process on a free loopback port with a generated
// configuration, and is stopped at the end.
//
// To profile the timed part alone, let perf start disabled and have the benchmark switch it:
//   mkfifo ctl && exec 9<>ctl && PERF_CTL_FD=9 perf record -D -1 --control fd:9 -g build/bench/...

#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/controls.h"
#include "app/state.h"
#include "app/window/main_window.h"
#include "search/sources.h"
#include "store/chapter_store.h"
#include "nginx_novel.h"
#include "shown_result.h"
#include "process_memory.h"
#include "support/temp_dir.h"

namespace {

constexpr int kRepetitions = 5;

TempDir* gDir = nullptr;
bench::Nginx gNginx;
bench::NovelPages gPages;
ui::MainWindow* gWindow = nullptr;
double gIdleRssMb = 0;
bench::VsCurl gSamples[2];  // without and with the chapter store

// A click at the control's place in the window, found by the window's own hit-testing.
void Click(ui::Ctl c) {
    QWidget* w = gWindow->Control(c);
    const QPoint at = w->mapTo(gWindow, w->rect().center());
    QTest::mouseClick(gWindow->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
}

// Runs the window's event loop, as the program's own does, until the control shows the text,
// looking every millisecond. (QTest::qWaitFor would sleep 10 ms between rounds of events, which
// holds the window's updates back and adds up to 10 ms to what is measured.)
bool Shows(ui::Ctl c, std::u8string_view utf8, int ms) {
    const QString want = ui::ToQt(Gbk(utf8));
    const auto shown = [&] { return gWindow->ShownText(c) == want; };
    if (shown()) return true;
    QEventLoop loop;
    QTimer look, deadline;
    look.setTimerType(Qt::PreciseTimer);
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if (shown()) loop.quit();
    });
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    look.start(1);
    deadline.start(ms);
    loop.exec();
    return shown();
}

// Switches a perf started with --control on or off (PERF_CTL_FD names its control descriptor).
void Profile(bool on) {
    static const int fd = [] {
        const char* v = std::getenv("PERF_CTL_FD");
        return v ? std::atoi(v) : -1;
    }();
    if (fd < 0) return;
    const char* command = on ? "enable\n" : "disable\n";
    if (write(fd, command, std::strlen(command)) < 0) std::perror("PERF_CTL_FD");
}

// Argument 1: with the chapter store on, as the program starts by default, a fresh one for each
// repetition, so that every chapter is fetched and stored.
void BM_WindowDownloadVsCurl(benchmark::State& state) {
    const bool withStore = state.range(0) == 1;
    bench::VsCurl& samples = gSamples[withStore ? 1 : 0];
    std::size_t novelBytes = 0;
    double downloadPeak = 0, savePeak = 0;
    for (auto _ : state) {
        double curlCpu = 0;
        const double curl = bench::RunCurl(gPages.curlConfig, curlCpu);
        if (curl < 0) {
            state.SkipWithError("curl failed");
            return;
        }
        bench::ShowSourceAResult(bench::kNovelKey, bench::kNovelChapters);
        if (!Shows(ui::搜索_超级按钮, u8"搜索", 10000) || !Shows(ui::下载_超级按钮, u8"下载", 10000)) {
            state.SkipWithError("the window is not ready for a download");
            return;
        }
        const std::string storeFolder = gDir->File("store" + std::to_string(samples.program.size()));
        if (withStore && !store::Open(storeFolder)) {
            state.SkipWithError("the chapter store did not open");
            return;
        }
        bench::ResetPeak();
        Profile(true);
        const double cpuStart = bench::ProcessCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        Click(ui::下载_超级按钮);
        const bool done = Shows(ui::搜索_超级按钮, u8"保存", 120000);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double cpu = bench::ProcessCpuSeconds() - cpuStart;
        Profile(false);
        if (!done) {
            state.SkipWithError("the window never showed 保存");
            return;
        }
        samples.Add(state, seconds, cpu, curl, curlCpu);

        // Save as the user would, so the peak memory includes the save, and start the next
        // repetition from the idle window.
        rt::WaitForThreads(-1);
        if (withStore) {
            store::Close();
            std::filesystem::remove_all(storeFolder);
        }
        downloadPeak = std::max(downloadPeak, bench::StatusMb("VmHWM:"));
        bench::ResetPeak();
        ProgramState& s = State();
        if (s.ChaptersDone != bench::kNovelChapters) state.SkipWithError("not every chapter was counted");
        {
            std::lock_guard lock(s.partsLock);
            novelBytes = s.PartTexts[1].size() + s.PartTexts[2].size() + s.PartTexts[3].size();
        }
        Click(ui::搜索_超级按钮);
        if (!Shows(ui::搜索_超级按钮, u8"搜索", 60000)) {
            state.SkipWithError("the save did not end");
            return;
        }
        savePeak = std::max(savePeak, bench::StatusMb("VmHWM:"));
        const std::string saved = gDir->Get(bench::kSavedFile);
        if (saved.size() != novelBytes) state.SkipWithError("the saved file is not the novel");
        std::filesystem::remove(gDir->File(bench::kSavedFile));
        // The saved novel and the store's files are still being written out to the disk: let
        // that end here, not while the next repetition is timed.
        sync();
    }
    state.counters["novel_MB"] = novelBytes / 1048576.0;
    state.counters["idle_rss_MB"] = gIdleRssMb;
    state.counters["download_peak_MB"] = downloadPeak;
    state.counters["save_peak_MB"] = savePeak;
}

BENCHMARK(BM_WindowDownloadVsCurl)
    ->ArgName("store")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(kRepetitions);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    signal(SIGPIPE, SIG_IGN);
    TempDir dir;
    gDir = &dir;
    // nginx first, before any thread of ours exists.
    gNginx = bench::StartNginx(dir);
    if (gNginx.pid <= 0) {
        std::fprintf(stderr, "bench_window_download: nginx did not start (is nginx-light installed?)\n%s",
                     dir.Get("error.log").c_str());
        return 1;
    }
    int rc = 0;
    if (!bench::WriteNovelPages(dir, gNginx, gPages)) {
        std::fprintf(stderr, "bench_window_download: cannot write the pages\n");
        rc = 1;
    } else {
        QApplication app(argc, argv);
        CreateState();
        ui::ResetControls();
        const std::string base = bench::NginxBase(gNginx);
        SetSourceBases(base, base, base);
        qputenv("SORVANE_SAVE_DIR", QByteArray::fromStdString(dir.path()));
        rt::SetRunDirectoryForTests(dir.gbkPath());
        {
            ui::MainWindow window;
            gWindow = &window;
            window.show();
            if (!QTest::qWaitForWindowExposed(&window)) {
                std::fprintf(stderr, "bench_window_download: the window was never shown\n");
                rc = 1;
            } else {
                malloc_trim(0);
                gIdleRssMb = bench::StatusMb("VmRSS:");
                std::printf("pages: %d of %.1f KB on average, load before: %s\n", bench::kNovelChapters,
                            gPages.bytes / 1024.0 / bench::kNovelChapters, bench::LoadAverage().c_str());
                benchmark::Initialize(&argc, argv);
                benchmark::RunSpecifiedBenchmarks();
                benchmark::Shutdown();
                bench::PrintMedians(gSamples, "program", "curl");
                std::printf("load after: %s\n", bench::LoadAverage().c_str());
            }
            rt::RequestStop();
            rt::WaitForThreads(-1);
            gWindow = nullptr;
        }
        ReleaseState();
    }
    bench::StopNginx(gNginx);
    return rc;
}
