// The environment, the user's folders and thread priority on Linux. The user's folders follow
// the XDG rules through QStandardPaths: the one place outside the window that uses Qt.

#include <sys/resource.h>
#include <unistd.h>

#include <QFile>
#include <QStandardPaths>
#include <QString>
#include <cstdlib>
#include <system_error>
#include <utility>
#include <vector>

#include "app/runtime.h"

namespace {

// How much a background thread yields to the others (a nice value: 0 equal, 19 least).
constexpr int kBackgroundNice = 5;

Path Location(QStandardPaths::StandardLocation which) {
    const QString location = QStandardPaths::writableLocation(which);
    return QFile::encodeName(location).toStdString();
}

// The path with symbolic links and "..", as far as it exists, resolved: "/bin" is "/usr/bin"
// on many systems, and "/tmp/../usr" is "/usr".
Path Resolved(const Path& dir) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path p = fs::weakly_canonical(fs::path(dir), ec);
    return ec ? fs::path(dir).lexically_normal().string() : p.string();
}

}  // namespace

namespace rt {

std::string GetEnv(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

Path ExpandHome(const Path& path) {
    if (path != "~" && path.rfind("~/", 0) != 0) return path;
    const Path home = GetEnv("HOME");
    return home.empty() ? path : home + path.substr(1);
}

Path ConfigFolder() { return Location(QStandardPaths::GenericConfigLocation) + "/sorvane"; }

Path CacheFolder() {
    if (const Path xdg = GetEnv("XDG_CACHE_HOME"); IsAbsolutePath(xdg)) return xdg + "/sorvane";
    if (const Path home = GetEnv("HOME"); !home.empty()) return home + "/.cache/sorvane";
    return {};
}

Path DownloadFolder() {
    // Reads XDG_DOWNLOAD_DIR from user-dirs.dirs; falls back to ~/Downloads itself.
    if (Path location = Location(QStandardPaths::DownloadLocation); !location.empty())
        return location;
    const Path home = GetEnv("HOME");
    return home.empty() ? Path() : home + "/Downloads";
}

bool IsSystemFolder(const Path& dir) {
    static const char* const kSystem[] = {"/bin", "/sbin", "/lib",  "/lib32", "/lib64",
                                          "/libx32", "/usr", "/opt", "/etc", "/boot"};
    const Path real = Resolved(dir);
    if (real == "/" || real.empty()) return true;
    for (const char* prefix : kSystem) {
        const Path p = prefix;
        if (real == p || real.rfind(p + "/", 0) == 0) return true;
    }
    return false;
}

std::tm LocalTime(std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}

void LowerThreadPriority() {
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kBackgroundNice);
}

namespace {

// The calling thread's calls, run newest first when it ends or when it asks for them.
struct ThreadEndCalls {
    std::vector<std::pair<void (*)(void*), void*>> list;
    void Run() {
        while (!list.empty()) {
            const auto [done, value] = list.back();
            list.pop_back();
            done(value);
        }
    }
    ~ThreadEndCalls() { Run(); }
};
thread_local ThreadEndCalls tThreadEndCalls;

}  // namespace

void AtThreadEnd(void (*done)(void*), void* value) { tThreadEndCalls.list.emplace_back(done, value); }

void RunThreadEndCalls() { tThreadEndCalls.Run(); }

}  // namespace rt
