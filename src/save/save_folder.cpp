// Where novels are saved. A copy of the program in a folder of the user's keeps its novels
// beside itself; an installed copy lives in a system folder that nobody should write into, so
// its novels go to the user's download folder, where a browser's files go too.

#include <QFile>
#include <QStandardPaths>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>

#include "save/novel_file.h"

namespace fs = std::filesystem;

namespace {

std::mutex gLock;
Path gConfigured;  // guarded by gLock; checked when set

Path Home() {
    const char* home = std::getenv("HOME");
    return home ? Path(home) : Path();
}

// "~" and "~/..." stand for the home folder, as in a shell.
Path ExpandHome(const Path& dir) {
    if (dir == "~" || dir.rfind("~/", 0) == 0) {
        const Path home = Home();
        if (!home.empty()) return home + dir.substr(1);
    }
    return dir;
}

// The path with symbolic links and "..", as far as it exists, resolved: "/bin" is "/usr/bin"
// on many systems, and "/tmp/../usr" is "/usr".
Path Resolved(const Path& dir) {
    std::error_code ec;
    const fs::path p = fs::weakly_canonical(fs::path(dir), ec);
    return ec ? fs::path(dir).lexically_normal().string() : p.string();
}

// Why a folder named in the settings or the environment cannot be used; empty when it can.
std::string ProblemWith(const Path& dir) {
    if (dir.empty() || dir[0] != '/') return "not an absolute path";
    if (save_file::IsSystemFolder(dir)) return "a system folder";
    std::error_code ec;
    if (fs::exists(fs::path(dir), ec) && !fs::is_directory(fs::path(dir), ec)) return "not a folder";
    return {};
}

Path DownloadFolder() {
    // Reads XDG_DOWNLOAD_DIR from user-dirs.dirs; falls back to ~/Downloads itself.
    const QString location = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (!location.isEmpty()) return QFile::encodeName(location).toStdString();
    const Path home = Home();
    return home.empty() ? Path() : home + "/Downloads";
}

// A folder the user named, or the download folder: created when it is not there yet. One whose
// write permission is clear is not written, even by root, who could: the novel goes nowhere
// else either, so the save fails.
Path Prepared(const Path& dir, const char* what) {
    std::error_code ec;
    fs::create_directories(fs::path(dir), ec);
    if (ec) {
        std::fprintf(stderr, "sorvane: cannot create the %s %s: %s\n", what,
                     rt::ValueForMessage(dir).c_str(), ec.message().c_str());
        return {};
    }
    if (!rt::FolderWritable(dir)) {
        // The folder exists, so its path is of a length the system takes: shown whole.
        std::fprintf(stderr, "sorvane: cannot write into the %s %s (no write permission)\n", what,
                     dir.c_str());
        return {};
    }
    return dir;
}

}  // namespace

void SetConfiguredSaveDir(const std::string& value) {
    const Path dir = ExpandHome(value);
    const std::string problem = dir.empty() ? std::string() : ProblemWith(dir);
    if (!problem.empty()) {
        std::fprintf(stderr, "sorvane: ignoring the save folder %s from the settings file (%s)\n",
                     rt::ValueForMessage(value).c_str(), problem.c_str());
        return;
    }
    std::lock_guard lock(gLock);
    gConfigured = dir;
}

namespace save_file {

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

Path SaveFolder() {
    // Read at every save, like the file it names: the variable is the user's explicit choice.
    if (const char* env = std::getenv("SORVANE_SAVE_DIR"); env && *env) {
        const Path dir = ExpandHome(env);
        const std::string problem = ProblemWith(dir);
        if (problem.empty()) return Prepared(dir, "save folder");
        std::fprintf(stderr, "sorvane: ignoring SORVANE_SAVE_DIR=%s (%s)\n",
                     rt::ValueForMessage(env).c_str(), problem.c_str());
    }
    {
        std::lock_guard lock(gLock);
        if (!gConfigured.empty()) return Prepared(gConfigured, "save folder");
    }
    const Path run = rt::RunDirectory();
    if (!run.empty() && rt::FolderWritable(run) && !IsSystemFolder(run)) return run;

    const Path downloads = DownloadFolder();
    if (downloads.empty() || downloads[0] != '/' || IsSystemFolder(downloads)) {
        std::fprintf(stderr, "sorvane: no folder to save in (download folder \"%s\")\n",
                     rt::ValueForMessage(downloads).c_str());
        return {};
    }
    return Prepared(downloads, "download folder");
}

}  // namespace save_file
