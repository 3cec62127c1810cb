/*
 * Starts a child with posix_spawnp, its standard input from /dev/null and its standard output and
 * error into two files of the TempDir that Child::Impl owns, and Wait reaps it with waitpid and
 * reads both files into the cached Output. A failed spawn leaves pid at -1, so Started is false
 * and Wait hands back the default Output with status -1. The waited flag makes Wait run once;
 * later calls return the same copy. The destructor waits first, so the child has ended before the
 * member TempDir removes its files.
 */
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string_view>

#include "support/process.h"
#include "support/temp_dir.h"

extern char** environ;

namespace proc {

struct Child::Impl {
    TempDir dir;  // holds the output files
    pid_t pid = -1;
    bool waited = false;
    Output output;
};

Child::Child(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv)
    : impl_(std::make_unique<Impl>()) {
    // posix_spawnp takes non-const char pointers, so the arguments are copied; cargs points into
    // args and cenv into env, so both must live until the spawn returns.
    std::vector<std::string> args = argv;
    std::vector<char*> cargs;
    for (auto& a : args) cargs.push_back(a.data());
    cargs.push_back(nullptr);
    std::vector<std::string> env = extraEnv;
    std::vector<char*> cenv;
    // A variable given here replaces the inherited one: with both, getenv finds the first.
    const auto given = [&env](std::string_view entry) {
        // The name keeps its '=', so "PATH" does not match "PATHEXT=..."; "HOME=/x" gives "HOME=".
        const std::string_view name = entry.substr(0, entry.find('=') + 1);
        for (const std::string& e : env)
            if (std::string_view(e).substr(0, e.find('=') + 1) == name) return true;
        return false;
    };
    // Inherited entries come first, minus any that extraEnv names, then the extra entries.
    for (char** e = environ; *e; ++e)
        if (!given(*e)) cenv.push_back(*e);
    for (auto& e : env) cenv.push_back(e.data());
    cenv.push_back(nullptr);

    const std::string out = impl_->dir.File("out"), err = impl_->dir.File("err");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // These opens run in the child before exec; O_TRUNC empties a file left from an earlier run.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    // rc is an error number, not -1 with errno; on failure pid is left at -1.
    const int rc = posix_spawnp(&pid, cargs[0], &actions, nullptr, cargs.data(), cenv.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc == 0) impl_->pid = pid;
}

Child::~Child() {
    if (Started() && !impl_->waited) Wait();
}

bool Child::Started() const { return impl_->pid > 0; }

Output Child::Wait() {
    if (!Started() || impl_->waited) return impl_->output;
    int status = 0;
    while (waitpid(impl_->pid, &status, 0) < 0 && errno == EINTR) {
    }
    impl_->waited = true;
    // A normal exit(3) gives 3; a child ended by a signal gives -1.
    impl_->output.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    impl_->output.out = impl_->dir.Get("out");
    impl_->output.err = impl_->dir.Get("err");
    return impl_->output;
}

std::string SelfPath() {
    char path[PATH_MAX];
    // readlink writes no terminating NUL, so the string is built from the returned length n; on
    // failure the result is empty.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path);
    return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}

}  // namespace proc
