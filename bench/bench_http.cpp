// Three threads fetching 3000 pages of about 8 KB from a loopback site with HttpRequest, beside
// the curl tool fetching the same 3000 addresses with three parallel transfers. Connection reuse
// within each thread is what keeps HttpRequest close to curl.
//
//   build-*/bench/bench_http --benchmark_min_time=1
//
// "vs_curl" on the HttpRequest line is its wall time over curl's from the same run.
//
// BM_CookieFlood/PAGES/COOKIES: three threads fetch PAGES small pages, each of which sets COOKIES
// cookies never seen before. "client_cpu_ms_per_page" is the processor time of the fetching
// threads alone (the site's excluded) per page; it should not grow with PAGES.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "net/http.h"
#include "support/fake_site.h"
#include "support/temp_dir.h"

// Handed to posix_spawnp so that curl runs with this process's environment.
extern char** environ;

namespace {

constexpr int kPages = 3000;
// Matches curl's --parallel-max 3, so both sides keep three transfers going at once.
constexpr int kThreads = 3;
constexpr std::size_t kPageSize = 8 * 1024;

// Appends the 25-byte line until the body reaches kPageSize - 20 bytes, then the 20-byte closing
// tags, so each page is between 8192 and 8216 bytes.
std::string PageBody(int i) {
    std::string body = "<html><body><div id=\"content\">chapter " + std::to_string(i) + "<br/>";
    while (body.size() < kPageSize - 20) body += "line of chapter text<br/>";
    return body + "</div></body></html>";
}

// Registers the 3000 pages on one loopback site and writes a curl config of url/output pairs
// sending each body to /dev/null, so curl and HttpRequest fetch the same addresses from the same
// site.
struct Fixture {
    fake::FakeSite site;
    std::vector<std::string> urls;
    TempDir dir;
    std::string curlConfig;
    Fixture() {
        for (int i = 0; i < kPages; ++i) {
            std::string target = "/book/1/" + std::to_string(i) + ".html";
            site.Page(target, PageBody(i));
            urls.push_back(site.Url(target));
        }
        std::string config;
        for (const auto& u : urls) config += "url = \"" + u + "\"\noutput = \"/dev/null\"\n";
        dir.Put("urls.conf", config);
        curlConfig = dir.File("urls.conf");
    }
};

// The function-local static is built on first use, so the first benchmark to call this pays for
// the site and pages before its timed loop, and every later benchmark reuses them.
Fixture& Shared() {
    static Fixture fixture;
    return fixture;
}

// Set by BM_CurlParallel3 and read by BM_HttpRequest3Threads; while it is 0, vs_curl is left out.
double gCurlSeconds = 0;

void BM_CurlParallel3(benchmark::State& state) {
    Fixture& f = Shared();
    // argv points into these strings, so args must outlive every spawn below.
    std::vector<std::string> args = {"curl",       "--silent", "--parallel", "--parallel-max",
                                     "3",          "--config", f.curlConfig};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    double total = 0;
    int runs = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        pid_t pid = 0;
        posix_spawn_file_actions_t quiet;  // its parallel progress meter ignores --silent
        posix_spawn_file_actions_init(&quiet);
        // Descriptor 2 of the child is opened on /dev/null.
        posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
        int rc = posix_spawnp(&pid, "curl", &quiet, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&quiet);
        if (rc != 0) {
            state.SkipWithError("curl could not be started");
            return;
        }
        int status = 0;
        // Blocks until curl exits, so the timed span covers the start of curl and every transfer.
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("curl failed");
            return;
        }
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++runs;
    }
    gCurlSeconds = total / runs;
    state.counters["pages"] = kPages;
}

void BM_HttpRequest3Threads(benchmark::State& state) {
    Fixture& f = Shared();
    double total = 0;
    int runs = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        std::vector<std::size_t> bytes(kThreads, 0);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            // Thread t takes pages t, t+3, t+6 and so on, 1000 each; bytes[t] is written only by
            // its own thread and summed after the joins, so it needs no lock.
            threads.emplace_back([&, t] {
                for (int i = t; i < kPages; i += kThreads) bytes[t] += HttpRequest(f.urls[i]).size();
            });
        }
        for (auto& th : threads) th.join();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++runs;
        std::size_t all = 0;
        for (auto b : bytes) all += b;
        // Every page is at least 8192 bytes, so a total below 3000 × 8092 means pages came back
        // short or empty.
        if (all < kPages * (kPageSize - 100)) {
            state.SkipWithError("pages missing");
            return;
        }
    }
    state.counters["pages"] = kPages;
    if (gCurlSeconds > 0) state.counters["vs_curl"] = (total / runs) / gCurlSeconds;
}

double ThreadCpuSeconds() {
    timespec t{};
    // Counts only the calling thread's processor time, which keeps the site's serving threads out
    // of the figure.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

void BM_CookieFlood(benchmark::State& state) {
    const int pages = static_cast<int>(state.range(0));
    const int cookies = static_cast<int>(state.range(1));
    // Bumped each iteration and read by the handler, so cookie names never repeat across runs: run
    // 2, page 5, cookie 0 gives "r2p5n0".
    static std::atomic<int> run{0};  // cookie names of their own on every run
    fake::FakeSite site;
    site.HandlePrefix("/flood/", [cookies](const httplib::Request& req, httplib::Response& res) {
        // Drops the 7 bytes of "/flood/", leaving the page number.
        const std::string page = req.path.substr(7);
        for (int i = 0; i < cookies; ++i)
            res.headers.emplace("Set-Cookie", "r" + std::to_string(run.load()) + "p" + page + "n" +
                                                  std::to_string(i) + "=1; Path=/flood");
        res.set_content("<html><body>a short page</body></html>", "text/html");
    });
    double cpu = 0;
    int runs = 0;
    for (auto _ : state) {
        ++run;
        std::vector<double> threadCpu(kThreads, 0);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                const double start = ThreadCpuSeconds();
                for (int i = t; i < pages; i += kThreads)
                    HttpRequest(site.Url("/flood/" + std::to_string(i)));
                threadCpu[t] = ThreadCpuSeconds() - start;
            });
        }
        for (auto& th : threads) th.join();
        for (double c : threadCpu) cpu += c;
        ++runs;
    }
    // Sums over threads and runs: 0.3 s of thread time in one run of 300 pages gives 1 ms per
    // page.
    state.counters["client_cpu_ms_per_page"] = cpu * 1000 / runs / pages;
}

}  // namespace

// Pairs of {pages, cookies}: no cookies as the baseline, then 60 cookies at 300 and at 1200 pages
// to show whether the cost per page grows.
BENCHMARK(BM_CookieFlood)
    ->Args({300, 0})
    ->Args({300, 60})
    ->Args({1200, 60})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_CurlParallel3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HttpRequest3Threads)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
