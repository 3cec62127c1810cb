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
#include <spawn.h>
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
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/controls.h"
#include "app/state.h"
#include "app/window/main_window.h"
#include "search/sources.h"
#include "store/chapter_store.h"
#include "nginx_site.h"
#include "process_memory.h"
#include "support/chapter_pages.h"
#include "support/temp_dir.h"

extern char** environ;

namespace {

constexpr int kChapters = 3000;
constexpr int kChapterBytes = 7200;  // paragraphs; the page around them brings it to ~7.5 KB
constexpr int kRepetitions = 5;
const char* const kKey = "nginx3000";

TempDir* gDir = nullptr;
bench::Nginx gNginx;
std::string gCurlConfig;
ui::MainWindow* gWindow = nullptr;
double gIdleRssMb = 0;
std::size_t gPageBytes = 0;
struct Samples {
    std::vector<double> program, curl, programCpu, curlCpu;
};
Samples gSamples[2];  // without and with the chapter store

std::string LoadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::string Base() { return bench::NginxBase(gNginx); }

// The novel's pages as nginx serves them, and the curl tool's list of the same addresses.
bool WritePages(const TempDir& dir) {
    const fake::Novel novel = fake::GeneratedNovel(kKey, "bench", kChapters, kChapterBytes);
    std::filesystem::create_directories(dir.path() + "/www/" + kKey);
    std::string config;
    for (int n = 1; n <= kChapters; ++n) {
        const std::string path = fake::SourceAChapterPath(kKey, n);
        const std::string page = fake::SourceAChapterPage(novel, n);
        gPageBytes += page.size();
        if (!dir.Put("www" + path, page)) return false;
        config += "url = \"" + Base() + path + "\"\noutput = \"/dev/null\"\n";
    }
    dir.Put("urls.conf", config);
    gCurlConfig = dir.File("urls.conf");
    return true;
}

double CpuSeconds(const rusage& u) {
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double ProcessCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return CpuSeconds(u);
}

// Wall time of one curl run; its processor time goes to `cpu`.
double RunCurl(double& cpu) {
    std::vector<std::string> args = {"curl", "--silent", "--fail", "--parallel", "--parallel-max", "3",
                                     "--config", gCurlConfig};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    posix_spawn_file_actions_t quiet;  // the parallel progress meter ignores --silent
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, "curl", &quiet, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&quiet);
    int status = 0;
    rusage used{};
    if (rc != 0 || wait4(pid, &status, 0, &used) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    cpu = CpuSeconds(used);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A result of source A in slot 5 has been shown, as after a search and a press on its button.
void ShowSourceAResult() {
    ProgramState& s = State();
    {
        std::lock_guard lock(s.resultsLock);
        s.SourceAKeys[1] = kKey;
        s.ResultLinks[5] = std::to_string(kChapters);
        s.ResultNames[5] = "bench";
        s.ResultAuthors[5] = "nginx";
    }
    s.SelectedSlot = 5;
    ui::SetText(ui::小说名称_编辑框, "bench");
}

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
    Samples& samples = gSamples[withStore ? 1 : 0];
    std::size_t novelBytes = 0;
    double downloadPeak = 0, savePeak = 0;
    for (auto _ : state) {
        double curlCpu = 0;
        const double curl = RunCurl(curlCpu);
        if (curl < 0) {
            state.SkipWithError("curl failed");
            return;
        }
        ShowSourceAResult();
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
        const double cpuStart = ProcessCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        Click(ui::下载_超级按钮);
        const bool done = Shows(ui::搜索_超级按钮, u8"保存", 120000);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double cpu = ProcessCpuSeconds() - cpuStart;
        Profile(false);
        if (!done) {
            state.SkipWithError("the window never showed 保存");
            return;
        }
        state.SetIterationTime(seconds);
        samples.program.push_back(seconds);
        samples.curl.push_back(curl);
        state.counters["curl_ms"] = curl * 1000;
        state.counters["vs_curl"] = seconds / curl;
        state.counters["cpu_ms"] = cpu * 1000;
        state.counters["curl_cpu_ms"] = curlCpu * 1000;
        samples.programCpu.push_back(cpu);
        samples.curlCpu.push_back(curlCpu);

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
        if (s.ChaptersDone != kChapters) state.SkipWithError("not every chapter was counted");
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
        const std::string saved = gDir->Get("bench-nginx.txt");
        if (saved.size() != novelBytes) state.SkipWithError("the saved file is not the novel");
        std::filesystem::remove(gDir->File("bench-nginx.txt"));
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
    if (!WritePages(dir)) {
        std::fprintf(stderr, "bench_window_download: cannot write the pages\n");
        rc = 1;
    } else {
        QApplication app(argc, argv);
        CreateState();
        ui::ResetControls();
        SetSourceBases(Base(), Base(), Base());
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
                std::printf("pages: %d of %.1f KB on average, load before: %s\n", kChapters,
                            gPageBytes / 1024.0 / kChapters, LoadAverage().c_str());
                benchmark::Initialize(&argc, argv);
                benchmark::RunSpecifiedBenchmarks();
                benchmark::Shutdown();
                for (int withStore = 0; withStore < 2; ++withStore) {
                    const Samples& m = gSamples[withStore];
                    if (m.program.empty()) continue;
                    const double program = Median(m.program), curl = Median(m.curl);
                    std::printf("%s, median of %zu: program %.3f s, curl %.3f s, ratio %.2f; "
                                "processor time: program %.3f s, curl %.3f s\n",
                                withStore ? "store on " : "store off", m.program.size(), program,
                                curl, program / curl, Median(m.programCpu), Median(m.curlCpu));
                }
                std::printf("load after: %s\n", LoadAverage().c_str());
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
