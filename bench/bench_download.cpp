// A whole source A download of a 3000-chapter novel (pages of about 8 KB) from a loopback site,
// from DownloadCommand to the "保存" caption, beside the curl tool fetching the same 3000 pages
// with three parallel transfers in the same run; then the same download with the chapter store
// on (a fresh store each time), and a second download of the novel once the store holds it.
//
//   build-*/bench/bench_download
//
// The site runs in a child process, so the memory figures are the program's own:
//   idle_rss_MB   resident size once the program is set up, before the first download
//   peak_rss_MB   the process's peak resident size (VmHWM) after the downloads
//   novel_MB      the downloaded novel's size (GBK, as it would be saved)
//   vs_curl       the download's wall time over curl's from the same run
//   vs_store_off  a download with the store on over one with the store off just before it
//                 (the median of the pairs)
//   commit_ms     after "保存", until the store has committed the last record

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/controls.h"
#include "app/state.h"
#include "download/download.h"
#include "search/sources.h"
#include "store/chapter_store.h"
#include "support/chapter_pages.h"
#include "support/fake_site.h"
#include "support/temp_dir.h"
#include "nginx_novel.h"
#include "process_memory.h"

namespace {

constexpr int kChapters = 3000;
constexpr int kChapterBytes = 7600;  // paragraphs; the page around them brings it to ~8 KB
const char* const kKey = "bench3000";

int gPort = 0;
double gCurlSeconds = 0;
double gIdleRssMb = 0;
std::string gCurlConfig;
std::string gStoreFolder;  // below the benchmark's temporary folder

// Runs the site in a child process and returns its port; the child ends with the parent.
int StartSiteProcess() {
    int fds[2];
    if (pipe(fds) != 0) return 0;
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        close(fds[0]);
        fake::FakeSite site;
        const fake::Novel novel = fake::GeneratedNovel(kKey, "bench", kChapters, kChapterBytes);
        for (int n = 1; n <= kChapters; ++n)
            site.Page(fake::SourceAChapterPath(kKey, n), fake::SourceAChapterPage(novel, n));
        const int port = site.Port();
        if (write(fds[1], &port, sizeof port) != sizeof port) _exit(1);
        close(fds[1]);
        for (;;) pause();
    }
    close(fds[1]);
    int port = 0;
    if (read(fds[0], &port, sizeof port) != sizeof port) port = 0;
    close(fds[0]);
    return port;
}

std::string Base() { return "http://127.0.0.1:" + std::to_string(gPort); }

void BM_CurlParallel3(benchmark::State& state) {
    double total = 0;
    int runs = 0;
    for (auto _ : state) {
        double cpu = 0;
        const double seconds = bench::RunCurl(gCurlConfig, cpu);
        if (seconds < 0) {
            state.SkipWithError("curl failed");
            return;
        }
        total += seconds;
        ++runs;
    }
    gCurlSeconds = runs ? total / runs : 0;
}

// One download from DownloadCommand to the "保存" caption; its wall time in seconds.
double DownloadOnce() {
    static const Text save = Gbk(u8"保存");
    ProgramState& s = State();
    {
        std::lock_guard lock(s.resultsLock);
        s.SourceAKeys[1] = kKey;
        s.ResultLinks[5] = std::to_string(kChapters);
    }
    s.SelectedSlot = 5;
    ui::SetText(ui::小说名称_编辑框, "bench");
    const auto start = std::chrono::steady_clock::now();
    DownloadCommand();
    while (ui::GetText(ui::搜索_超级按钮) != save)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Waits for the download's threads; false (after reporting it) when a chapter was not counted.
bool Settle(benchmark::State& state, std::size_t* novelBytes = nullptr) {
    rt::WaitForThreads(-1);
    ProgramState& s = State();
    if (novelBytes) {
        std::lock_guard lock(s.partsLock);
        *novelBytes = s.PartTexts[1].size() + s.PartTexts[2].size() + s.PartTexts[3].size();
    }
    if (s.ChaptersDone != kChapters) {
        state.SkipWithError("not every chapter was counted");
        return false;
    }
    return true;
}

void BM_DownloadSourceA(benchmark::State& state) {
    double total = 0;
    int runs = 0;
    std::size_t novelBytes = 0;
    for (auto _ : state) {
        total += DownloadOnce();
        ++runs;
        state.PauseTiming();
        if (!Settle(state, &novelBytes)) return;
        state.ResumeTiming();
    }
    const double seconds = runs ? total / runs : 0;
    state.counters["novel_MB"] = novelBytes / 1048576.0;
    state.counters["idle_rss_MB"] = gIdleRssMb;
    state.counters["peak_rss_MB"] = bench::StatusMb("VmHWM:");
    state.counters["budget_MB"] = gIdleRssMb + 3 * novelBytes / 1048576.0;
    if (gCurlSeconds > 0) state.counters["vs_curl"] = seconds / gCurlSeconds;
}

// The same fresh download with the store on: each run starts with an empty store. Each run is
// paired with a store-off download just before it, so that the ratio of the pair is measured
// under the same load; vs_store_off is the median of these ratios.
void BM_DownloadSourceAStoreOn(benchmark::State& state) {
    double total = 0, commit = 0;
    std::vector<double> ratios;
    for (auto _ : state) {
        state.PauseTiming();
        const double off = DownloadOnce();
        if (!Settle(state)) return;
        const std::string folder = gStoreFolder + "/fresh" + std::to_string(ratios.size());
        if (!store::Open(folder)) {
            state.SkipWithError("the store did not open");
            return;
        }
        state.ResumeTiming();
        const double on = DownloadOnce();
        state.PauseTiming();
        total += on;
        ratios.push_back(on / off);
        const auto saved = std::chrono::steady_clock::now();
        store::Flush(600000);
        commit += std::chrono::duration<double>(std::chrono::steady_clock::now() - saved).count();
        const bool ok = Settle(state);
        store::Close();
        std::filesystem::remove_all(folder);
        if (!ok) return;
        state.ResumeTiming();
    }
    if (ratios.empty()) return;
    std::sort(ratios.begin(), ratios.end());
    state.counters["commit_ms"] = 1000 * commit / ratios.size();
    state.counters["vs_store_off"] = ratios[ratios.size() / 2];
}

// The novel downloaded again once the store holds every chapter: only the last page is fetched.
void BM_DownloadSourceAStored(benchmark::State& state) {
    const std::string folder = gStoreFolder + "/stored";
    if (!store::Open(folder)) {
        state.SkipWithError("the store did not open");
        return;
    }
    DownloadOnce();
    store::Flush(600000);
    if (!Settle(state)) return;
    for (auto _ : state) {
        DownloadOnce();
        state.PauseTiming();
        const bool ok = Settle(state);
        state.ResumeTiming();
        if (!ok) break;
    }
    store::Close();
}

BENCHMARK(BM_CurlParallel3)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_DownloadSourceA)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_DownloadSourceAStoreOn)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_DownloadSourceAStored)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    // Before any thread exists: the child process serves the pages.
    gPort = StartSiteProcess();
    if (gPort == 0) {
        std::fprintf(stderr, "bench_download: the loopback site did not start\n");
        return 1;
    }
    TempDir dir;
    std::string config;
    for (int n = 1; n <= kChapters; ++n)
        config += "url = \"" + Base() + fake::SourceAChapterPath(kKey, n) + "\"\noutput = \"/dev/null\"\n";
    dir.Put("urls.conf", config);
    gCurlConfig = dir.File("urls.conf");
    gStoreFolder = dir.File("store");

    CreateState();
    ui::ResetControls();
    SetSourceBases(Base(), Base(), Base());
    gIdleRssMb = bench::StatusMb("VmRSS:");

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    rt::WaitForThreads(-1);
    return 0;
}
