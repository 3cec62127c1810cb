// How long 停止 takes to release a download against a site that trickles every chapter page
// (2 bytes every 50 ms): from the press until no thread of the download runs and the process
// holds no more descriptors than before it started.

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <thread>

#include "app/controls.h"
#include "app/runtime.h"
#include "app/state.h"
#include "download/download.h"
#include "search/search.h"
#include "search/sources.h"
#include "support/descriptors.h"
#include "support/fake_site.h"

namespace {

using Clock = std::chrono::steady_clock;

void BM_StopReleasesTheDownload(benchmark::State& state) {
    fake::FakeSite a, b, c;
    for (int p = 1; p <= 30; ++p) a.Trickle("/slow/read_" + std::to_string(p) + ".html", 2,
                                            std::chrono::milliseconds(50));
    rt::ResetStop();
    CreateState();
    ui::ResetControls();
    SetSourceBases(a.Base(), b.Base(), c.Base());
    const int idleFds = OpenDescriptors();
    long long late = 0;
    for (auto _ : state) {
        {
            std::lock_guard lock(State().resultsLock);
            State().SourceAKeys[1] = "slow";
            State().ResultLinks[5] = "30";
        }
        State().SelectedSlot = 5;
        ui::SetText(ui::小说名称_编辑框, "slow");
        a.ClearRequests();
        DownloadCommand();
        a.WaitForRequests(3, std::chrono::seconds(30));

        const auto pressed = Clock::now();
        PressSearchButton();
        while (rt::RunningThreads() != 0 || OpenDescriptors() > idleFds) {
            if (Clock::now() - pressed > std::chrono::seconds(30)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const auto took = Clock::now() - pressed;
        late += took > std::chrono::seconds(1);
        state.SetIterationTime(std::chrono::duration<double>(took).count());
    }
    state.counters["over_1s"] = static_cast<double>(late);
    state.counters["threads_left"] = rt::RunningThreads();
    state.counters["extra_fds"] = OpenDescriptors() - idleFds;
    rt::RequestStop();
    rt::WaitForThreads(30000);
    rt::ResetStop();
    ReleaseState();
}

}  // namespace

BENCHMARK(BM_StopReleasesTheDownload)->Iterations(8)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
