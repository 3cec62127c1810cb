#pragma once
// The real sorvane executable in a real X11 window (Xvfb), driven with xdotool at the positions
// of the window's controls. The window's control log tells when each step has happened, so
// nothing waits a fixed time. A failure leaves a screenshot beside the test binary.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

extern char** environ;

namespace e2e {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

inline std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Runs a command without a shell and returns its standard output (empty on failure).
inline std::string RunCommand(const std::vector<std::string>& argv) {
    int out[2];
    if (pipe(out) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string text;
    if (rc == 0) {
        char buf[4096];
        ssize_t n;
        while ((n = read(out[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
        int status = 0;
        waitpid(pid, &status, 0);
    }
    close(out[0]);
    return text;
}

inline pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
                   const std::string& logFile = {}) {
    // A variable of extraEnv replaces the inherited one of that name: the program reads the
    // first, so an appended duplicate would not count.
    auto named = [&](const std::string& entry) {
        const std::string name = entry.substr(0, entry.find('=') + 1);
        for (const auto& e : extraEnv)
            if (e.compare(0, name.size(), name) == 0) return true;
        return false;
    };
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (!named(*e)) env.emplace_back(*e);
    for (const auto& e : extraEnv) env.push_back(e);
    std::vector<char*> envp, args;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!logFile.empty()) {
        posix_spawn_file_actions_addopen(&actions, 1, logFile.c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    }
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

template <class F>
bool WaitFor(F condition, std::chrono::milliseconds deadline) {
    const auto end = Clock::now() + deadline;
    while (Clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return condition();
}

// Waits for a child to end; its exit status, or nullopt at the deadline.
inline std::optional<int> WaitExit(pid_t pid, std::chrono::milliseconds deadline) {
    std::optional<int> result;
    WaitFor(
        [&] {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                result = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                return true;
            }
            return false;
        },
        deadline);
    return result;
}

// A virtual display, and the program started on it (again and again if a test wants) from a
// copy in a run folder of its own, with a browser stand-in on PATH.
class ProgramOnDisplay : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(RunCommand({"sh", "-c", "command -v Xvfb && command -v xdotool"}).empty())
            << "Xvfb and xdotool are needed (scripts/deps installs them)";
        StartDisplay();
        ASSERT_GT(xvfb_, 0) << "Xvfb did not start";
        run_ = fs::path(dir_.path()) / "run";
        fs::create_directories(run_);
        exe_ = run_ / "sorvane";
        fs::copy_file(SORVANE_EXE, exe_);
        controlLog_ = fs::path(dir_.path()) / "controls.log";
        // Source C addresses must never leave the machine.
        const fs::path bin = fs::path(dir_.path()) / "bin";
        fs::create_directories(bin);
        std::ofstream(bin / "xdg-open") << "#!/bin/sh\necho \"$1\" >> '"
                                        << (fs::path(dir_.path()) / "opened").string() << "'\n";
        fs::permissions(bin / "xdg-open", fs::perms::owner_all);
        binDir_ = bin.string();
    }

    void TearDown() override {
        if (HasFailure()) {
            const std::string shot = std::string(E2E_OUTPUT_DIR) + "/e2e-failure.png";
            RunCommand({"import", "-display", display_, "-window", "root", shot});
            std::fprintf(stderr, "screenshot: %s\nprogram output:\n%s\ncontrol log:\n%s\n",
                         shot.c_str(), ReadAll(fs::path(dir_.path()) / "sorvane.out").c_str(),
                         ReadAll(controlLog_).c_str());
        }
        KillProgram();
        if (xvfb_ > 0) {
            kill(xvfb_, SIGTERM);
            waitpid(xvfb_, nullptr, 0);
        }
    }

    // Starts the program against these three sites and waits for its window.
    void LaunchProgram(const std::string& a, const std::string& b, const std::string& c,
                       const std::vector<std::string>& extraEnv = {}) {
        ClearLog();
        const char* path = std::getenv("PATH");
        std::vector<std::string> env = {
            "DISPLAY=" + display_, "QT_QPA_PLATFORM=xcb", "SORVANE_SOURCE_A=" + a,
            "SORVANE_SOURCE_B=" + b, "SORVANE_SOURCE_C=" + c,
            "SORVANE_CONTROL_LOG=" + controlLog_.string(),
            // Never the user's own chapter store.
            "SORVANE_CACHE_DIR=" + (fs::path(dir_.path()) / "cache").string(),
            "PATH=" + binDir_ + ":" + (path ? path : "/usr/bin:/bin"),
            // Under ThreadSanitizer the real window runs on Qt and xcb built without it,
            // whose own threads it keeps reporting; our threads are checked by the
            // offscreen window tests and the soak, so here reports don't fail the run.
            "TSAN_OPTIONS=exitcode=0 suppressions=" + std::string(E2E_SOURCE_DIR) + "/tsan_qt.supp",
            "LSAN_OPTIONS=suppressions=" + std::string(E2E_SOURCE_DIR) + "/lsan_qt.supp"};
        env.insert(env.end(), extraEnv.begin(), extraEnv.end());
        exited_ = false;
        app_ = Spawn({exe_.string()}, env, (fs::path(dir_.path()) / "sorvane.out").string());
        ASSERT_GT(app_, 0);
        const std::string found = RunCommand({"timeout", "20", "xdotool", "search", "--sync",
                                              "--onlyvisible", "--name", "^Sorvane$"});
        window_.clear();
        std::istringstream(found) >> window_;
        ASSERT_FALSE(window_.empty()) << "the window did not appear";
    }

    // Ends the program at once, as a crash or `kill -9` would.
    void KillProgram() {
        if (app_ > 0 && !exited_) {
            kill(app_, SIGKILL);
            waitpid(app_, nullptr, 0);
        }
        exited_ = true;
    }

    void StartDisplay() {
        for (int n = 99; n > 60; --n) {
            if (fs::exists("/tmp/.X11-unix/X" + std::to_string(n)) ||
                fs::exists("/tmp/.X" + std::to_string(n) + "-lock"))
                continue;
            display_ = ":" + std::to_string(n);
            xvfb_ = Spawn({"Xvfb", display_, "-screen", "0", "800x700x24", "-nolisten", "tcp"}, {},
                          (fs::path(dir_.path()) / "xvfb.out").string());
            const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
            const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
            // Tests start displays side by side: the number is ours only when the lock file
            // names our server, not one that another test started a moment before.
            const auto ours = [&] {
                std::ifstream in(lock);
                long pid = 0;
                return fs::exists(socket) && (in >> pid) && pid == xvfb_;
            };
            bool ended = false;  // our server gave up (another took the number first)
            if (xvfb_ > 0 &&
                WaitFor([&] { return ours() || (ended = waitpid(xvfb_, nullptr, WNOHANG) != 0); },
                        std::chrono::seconds(10)) &&
                ours()) {
                setenv("DISPLAY", display_.c_str(), 1);
                return;
            }
            if (xvfb_ > 0 && !ended) {
                kill(xvfb_, SIGKILL);
                waitpid(xvfb_, nullptr, 0);
            }
            xvfb_ = -1;
        }
    }

    // Clicks at a point of the window, in window coordinates.
    void Click(int x, int y) {
        RunCommand({"xdotool", "mousemove", "--window", window_, std::to_string(x),
                    std::to_string(y), "click", "1"});
    }
    // Clicks the middle of a control given by its table geometry.
    void ClickControl(int x, int y, int w, int h) { Click(x + w / 2, y + h / 2); }

    // True once the control log holds this line (control, property, value in UTF-8).
    bool Logged(const std::string& control, const std::string& prop, const std::string& value) {
        return ReadAll(controlLog_).find(control + "\t" + prop + "\t" + value + "\n") !=
               std::string::npos;
    }
    bool WaitLogged(const std::string& control, const std::string& prop, const std::string& value,
                    std::chrono::seconds deadline = std::chrono::seconds(60)) {
        return WaitFor([&] { return Logged(control, prop, value); }, deadline);
    }
    // Forget what the log said so far, so the next wait sees only new lines.
    void ClearLog() { std::ofstream(controlLog_, std::ios::trunc); }

    // Types the title into the search box, presses Enter and shows source A's first result
    // (button 5), as a user would. Call through ASSERT_NO_FATAL_FAILURE.
    void SearchAndShowSourceA(const std::string& title) {
        ClickControl(8, 457, 240, 30);
        ASSERT_TRUE(WaitLogged("搜索_编辑框", "text", ""));
        RunCommand({"xdotool", "type", "--delay", "30", title});
        ASSERT_TRUE(WaitLogged("搜索_编辑框", "text", title));
        RunCommand({"xdotool", "key", "Return"});
        ASSERT_TRUE(WaitLogged("搜索_超级按钮5", "text", "一"));
        ClickControl(256, 427, 56, 22);
        ASSERT_TRUE(WaitLogged("小说名称_编辑框", "text", title));
    }

    TempDir dir_;
    fs::path run_, exe_, controlLog_;
    std::string display_, window_, binDir_;
    pid_t xvfb_ = -1, app_ = -1;
    bool exited_ = false;
};

}  // namespace e2e
