#pragma once
// The 3000-chapter source A novel that the window benchmarks download from nginx, and the curl
// tool fetching the same pages beside them, for a yardstick from the same run.

#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "nginx_site.h"

namespace bench {

constexpr int kNovelChapters = 3000;
constexpr int kNovelChapterBytes = 7200;  // paragraphs; the page around them brings it to ~7.5 KB
constexpr const char* kNovelKey = "nginx3000";

struct NovelPages {
    std::size_t bytes = 0;   // of every page together
    std::string curlConfig;  // the curl tool's list of the addresses
};

// Writes the novel's pages into dir/www, where `nginx` serves them, and the curl list into dir;
// false when a file cannot be written.
bool WriteNovelPages(const TempDir& dir, const Nginx& nginx, NovelPages& pages);

// Wall time in seconds of one `curl --parallel --parallel-max 3` run over the list; its
// processor time (user and system) goes to `cpu`. -1 when curl fails.
double RunCurl(const std::string& curlConfig, double& cpu);

// Processor time (user and system) of a finished child, and of this process so far.
double ProcessCpuSeconds();

double Median(std::vector<double> v);

// The timed downloads of a benchmark beside curl's runs in the same repetitions.
struct VsCurl {
    std::vector<double> program, curl, programCpu, curlCpu;  // seconds
    // Keeps one repetition, and shows it in the benchmark's counters (curl_ms, vs_curl, cpu_ms,
    // curl_cpu_ms).
    void Add(benchmark::State& state, double seconds, double cpu, double curlSeconds, double curlCpuSeconds);
};
// Prints a line of medians for each of the two runs, without and with the chapter store, that
// has any; `program` and `yardstick` name the two sides.
void PrintMedians(const VsCurl (&runs)[2], const char* program, const char* yardstick);
// The machine's load averages over 1, 5 and 15 minutes.
std::string LoadAverage();

}  // namespace bench
