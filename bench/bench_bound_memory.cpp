// Peak memory of a download that stops at the text bound (1 GiB): twenty source A chapter pages
// of 60 MiB each (UTF-8, mostly Latin words, so each record keeps about 57 MiB in GBK), served by
// nginx on loopback, downloaded until the texts would pass the bound, without and with the
// chapter store (a fresh store each time). nginx is a process of its own: the figures are the
// program's alone.
//
//   build/bench/bench_bound_memory
//
//   peak_MB      the process's peak resident size (VmHWM) from the click on 下载 until every
//                worker has ended (and, with the store on, every record is committed)
//   idle_MB      resident size just before the download
//   texts_MB     the texts the download keeps (its three worker texts)
//   copies_MB    peak_MB - idle_MB - texts_MB: what the download held beyond its texts at worst
//   chapters     chapters counted before the stop
// Sizes in MiB. Each repetition starts from a fresh peak (/proc/self/clear_refs).

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>

#include "app/controls.h"
#include "app/state.h"
#include "download/download.h"
#include "download/messages.h"
#include "nginx_site.h"
#include "process_memory.h"
#include "search/sources.h"
#include "store/chapter_store.h"
#include "support/chapter_pages.h"
#include "support/temp_dir.h"

namespace {

constexpr int kChapters = 20;
constexpr std::size_t kPageBytes = 60u << 20;  // under the 64 MiB body limit
const char* const kKey = "bound20";

TempDir* gDir = nullptr;
bench::Nginx gNginx;

// Paragraphs of Latin words with a Chinese word now and then, about `bytes` in all.
std::vector<std::string> Paragraphs(std::size_t bytes) {
    static const char* const kWords[] = {"Sorvane", "harbor", "level", "north", "river",
                                         "lantern", "\xE5\xA4\xA9\xE5\x9C\xB0",  // 天地
                                         "ok", "sword", "cloud"};
    std::vector<std::string> paragraphs;
    std::uint32_t seed = 12345;
    std::size_t written = 0;
    while (written < bytes) {
        std::string p;
        for (int i = 0; i < 40; ++i) {
            seed = seed * 1103515245u + 12345u;
            p += kWords[(seed >> 16) % (sizeof kWords / sizeof kWords[0])];
            p += ' ';
        }
        p += "\xE3\x80\x82";  // 。
        written += p.size() + 13;  // the indent and "</p><p>" around it
        paragraphs.push_back(std::move(p));
    }
    return paragraphs;
}

// Writes the twenty pages below dir/www, each just under kPageBytes.
bool WritePages(const TempDir& dir) {
    std::filesystem::create_directories(dir.path() + "/www/" + kKey);
    fake::Novel novel;
    novel.name = "bound";
    novel.author = "nginx";
    novel.chapters.resize(kChapters);
    const std::vector<std::string> paragraphs = Paragraphs(kPageBytes - 4096);
    for (int n = 1; n <= kChapters; ++n) {
        fake::Chapter& ch = novel.chapters[n - 1];
        ch.title = "\xE7\xAC\xAC" + std::to_string(n) + "\xE7\xAB\xA0";  // 第n章
        ch.paragraphs = paragraphs;
        const std::string page = fake::SourceAChapterPage(novel, n);
        ch.paragraphs.clear();
        ch.paragraphs.shrink_to_fit();
        if (page.size() > kPageBytes || !dir.Put("www" + fake::SourceAChapterPath(kKey, n), page))
            return false;
    }
    return true;
}

// Argument: 1 with the chapter store on.
void BM_DownloadToTheBound(benchmark::State& state) {
    const bool withStore = state.range(0) == 1;
    ProgramState& s = State();
    int repetition = 0;
    for (auto _ : state) {
        {
            std::lock_guard lock(s.partsLock);
            for (int k = 1; k <= 3; ++k) Text().swap(s.PartTexts[k]);
        }
        {
            std::lock_guard lock(s.resultsLock);
            s.SourceAKeys[1] = kKey;
            s.ResultLinks[5] = std::to_string(kChapters);
        }
        s.SelectedSlot = 5;
        ui::SetText(ui::小说名称_编辑框, "bound");
        ui::SetText(ui::提示_标签, "");
        const std::string storeFolder = gDir->File("store" + std::to_string(repetition++));
        if (withStore && !store::Open(storeFolder)) {
            state.SkipWithError("the chapter store did not open");
            return;
        }
        bench::ResetPeak();
        const double idle = bench::StatusMb("VmRSS:");
        const auto start = std::chrono::steady_clock::now();
        DownloadCommand();
        while (ui::GetText(ui::搜索_超级按钮) == dl::Msg().stopCaption)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        rt::WaitForThreads(-1);
        if (withStore) store::Flush(600000);
        const double peak = bench::StatusMb("VmHWM:");
        state.SetIterationTime(seconds);
        if (withStore) {
            store::Close();
            std::filesystem::remove_all(storeFolder);
        }
        std::size_t texts = 0;
        {
            std::lock_guard lock(s.partsLock);
            for (int k = 1; k <= 3; ++k) texts += s.PartTexts[k].size();
        }
        if (ui::GetText(ui::提示_标签) != dl::Msg().tooLarge) {
            state.SkipWithError("the download did not stop at the bound");
            return;
        }
        const double textsMb = texts / 1048576.0;
        state.counters["peak_MB"] = peak;
        state.counters["idle_MB"] = idle;
        state.counters["texts_MB"] = textsMb;
        state.counters["copies_MB"] = peak - idle - textsMb;
        state.counters["chapters"] = s.ChaptersDone.load();
    }
}

BENCHMARK(BM_DownloadToTheBound)
    ->ArgName("store")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(3);

}  // namespace

int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    TempDir dir;
    gDir = &dir;
    // nginx first, before any thread of ours exists.
    gNginx = bench::StartNginx(dir);
    if (gNginx.pid <= 0) {
        std::fprintf(stderr, "bench_bound_memory: nginx did not start (is nginx-light installed?)\n%s",
                     dir.Get("error.log").c_str());
        return 1;
    }
    int rc = 0;
    if (!WritePages(dir)) {
        std::fprintf(stderr, "bench_bound_memory: cannot write the pages\n");
        rc = 1;
    } else {
        CreateState();
        ui::ResetControls();
        const std::string base = bench::NginxBase(gNginx);
        SetSourceBases(base, base, base);
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        rt::WaitForThreads(-1);
        ReleaseState();
    }
    bench::StopNginx(gNginx);
    return rc;
}
