/*
 * Writes the generated novel's chapter pages into the served folder and a curl list of their
 * addresses, runs curl over that list as a timed child process, and gathers each repetition's
 * times into medians. WriteNovelPages needs a started nginx, since every address in the list
 * carries its port. CpuSeconds turns a rusage into user plus system seconds, for both curl's
 * figures and this process's own.
 */
#include "nginx_novel.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "support/chapter_pages.h"

extern char** environ;

namespace bench {
namespace {

double CpuSeconds(const rusage& u) {
    // Seconds and microseconds are summed apart: 1 s 600000 µs of user and 0 s 500000 µs of system
    // time give 1 + 1.1 = 2.1 s.
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}  // namespace

bool WriteNovelPages(const TempDir& dir, const Nginx& nginx, NovelPages& pages) {
    const fake::Novel novel = fake::GeneratedNovel(kNovelKey, "bench", kNovelChapters, kNovelChapterBytes);
    std::filesystem::create_directories(dir.path() + "/www/" + kNovelKey);
    std::string config;
    pages.bytes = 0;
    for (int n = 1; n <= kNovelChapters; ++n) {
        const std::string path = fake::SourceAChapterPath(kNovelKey, n);
        const std::string page = fake::SourceAChapterPage(novel, n);
        pages.bytes += page.size();
        if (!dir.Put("www" + path, page)) return false;
        // Two lines per page in curl's config format, the address and an output of /dev/null, so
        // curl fetches every page but keeps none.
        config += "url = \"" + NginxBase(nginx) + path + "\"\noutput = \"/dev/null\"\n";
    }
    if (!dir.Put("urls.conf", config)) return false;
    pages.curlConfig = dir.File("urls.conf");
    return true;
}

double RunCurl(const std::string& curlConfig, double& cpu) {
    std::vector<std::string> args = {"curl", "--silent", "--fail", "--parallel", "--parallel-max", "3",
                                     "--config", curlConfig};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The clock starts before the spawn, so curl's own start counts in its wall time.
    const auto start = std::chrono::steady_clock::now();
    posix_spawn_file_actions_t quiet;  // the parallel progress meter ignores --silent
    posix_spawn_file_actions_init(&quiet);
    // Only the child's standard error is redirected; the pages' bodies already go to /dev/null
    // through the list.
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, "curl", &quiet, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&quiet);
    int status = 0;
    rusage used{};
    // wait4 returns the child's resource use with its status; a failed spawn, a death by signal or
    // a nonzero exit (which --fail gives on an HTTP error) all yield -1 and leave `cpu` untouched.
    if (rc != 0 || wait4(pid, &status, 0, &used) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    cpu = CpuSeconds(used);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double ProcessCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return CpuSeconds(u);
}

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    // With four sorted values {1, 2, 3, 4}, n is even and the result is (v[1] + v[2]) / 2 = 2.5;
    // with five, it is v[2].
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void VsCurl::Add(benchmark::State& state, double seconds, double cpu, double curlSeconds,
                 double curlCpuSeconds) {
    // With manual time, the benchmark reports this download's wall time, not the loop's.
    state.SetIterationTime(seconds);
    program.push_back(seconds);
    curl.push_back(curlSeconds);
    programCpu.push_back(cpu);
    curlCpu.push_back(curlCpuSeconds);
    state.counters["curl_ms"] = curlSeconds * 1000;
    state.counters["vs_curl"] = seconds / curlSeconds;
    state.counters["cpu_ms"] = cpu * 1000;
    state.counters["curl_cpu_ms"] = curlCpuSeconds * 1000;
}

// runs[0] holds the repetitions without the chapter store, runs[1] those with it.
void PrintMedians(const VsCurl (&runs)[2], const char* program, const char* yardstick) {
    for (int withStore = 0; withStore < 2; ++withStore) {
        const VsCurl& m = runs[withStore];
        if (m.program.empty()) continue;
        const double p = Median(m.program), c = Median(m.curl);
        std::printf("%s, median of %zu: %s %.3f s, %s %.3f s, ratio %.2f; "
                    "processor time: program %.3f s, curl %.3f s\n",
                    withStore ? "store on " : "store off", m.program.size(), program, p, yardstick, c,
                    p / c, Median(m.programCpu), Median(m.curlCpu));
    }
}

std::string LoadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

}  // namespace bench
