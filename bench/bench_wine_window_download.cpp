// The download benchmark of bench_window_download for the Windows program: the same 3000-chapter
// novel from nginx on loopback, downloaded through the Win32 window of the Windows build under
// Wine, beside the Linux curl tool fetching the same pages with three parallel transfers in the
// same run. Run it through the Windows build's script, which builds both and sets up Wine and a
// display:
//
//   scripts/windows bench [benchmark arguments]
//
// or directly, with Wine's variables set and a display, as
//   build/bench/bench_wine_window_download [--exe=PATH] [benchmark arguments]
// where PATH is win32_window_download.exe (by default the one in build-windows/bench).
//
// Each repetition first runs curl, then starts the Windows program, which clicks 下载 in its
// window and times until the search button shows 保存 on the screen (Wine's start is not timed,
// the window's and the program's work under Wine is). This runs without and then with the
// chapter store (a fresh store each time). The last lines give the medians, their ratio and the
// processor times of both; "cpu" is the Windows program's own, as Wine reports it.

#include <signal.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "nginx_novel.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

constexpr int kRepetitions = 5;

bench::Nginx gNginx;
bench::NovelPages gPages;
std::string gExe = SORVANE_WIN32_BENCH_EXE;
bench::VsCurl gSamples[2];  // without and with the chapter store

void BM_WineWindowDownloadVsCurl(benchmark::State& state) {
    const bool withStore = state.range(0) == 1;
    bench::VsCurl& samples = gSamples[withStore ? 1 : 0];
    for (auto _ : state) {
        double curlCpu = 0;
        const double curl = bench::RunCurl(gPages.curlConfig, curlCpu);
        if (curl < 0) {
            state.SkipWithError("curl failed");
            return;
        }
        const proc::Output run = proc::Run({"wine", gExe, bench::NginxBase(gNginx), bench::kNovelKey,
                                            std::to_string(bench::kNovelChapters), withStore ? "1" : "0"});
        double seconds = 0, cpu = 0;
        unsigned long long bytes = 0;
        if (run.status != 0 ||
            std::sscanf(run.out.c_str(), "seconds=%lf cpu=%lf bytes=%llu", &seconds, &cpu, &bytes) != 3) {
            std::fprintf(stderr, "%s%s", run.out.c_str(), run.err.c_str());
            state.SkipWithError("the Windows program failed (its output is above)");
            return;
        }
        samples.Add(state, seconds, cpu, curl, curlCpu);
        state.counters["novel_MB"] = bytes / 1048576.0;
    }
}

BENCHMARK(BM_WineWindowDownloadVsCurl)
    ->ArgName("store")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(kRepetitions);

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--exe=", 6) == 0) gExe = argv[i] + 6;
        else args.push_back(argv[i]);
    }
    int count = static_cast<int>(args.size());
    signal(SIGPIPE, SIG_IGN);
    TempDir dir;
    gNginx = bench::StartNginx(dir);  // before any thread of ours exists
    if (gNginx.pid <= 0) {
        std::fprintf(stderr, "bench_wine_window_download: nginx did not start (is nginx-light installed?)\n%s",
                     dir.Get("error.log").c_str());
        return 1;
    }
    int rc = 0;
    if (!bench::WriteNovelPages(dir, gNginx, gPages)) {
        std::fprintf(stderr, "bench_wine_window_download: cannot write the pages\n");
        rc = 1;
    } else {
        std::printf("pages: %d of %.1f KB on average, program: %s, load before: %s\n",
                    bench::kNovelChapters, gPages.bytes / 1024.0 / bench::kNovelChapters, gExe.c_str(),
                    bench::LoadAverage().c_str());
        benchmark::Initialize(&count, args.data());
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        bench::PrintMedians(gSamples, "sorvane.exe under Wine", "Linux curl");
        std::printf("load after: %s\n", bench::LoadAverage().c_str());
    }
    bench::StopNginx(gNginx);
    return rc;
}
