// Where novels are saved. A copy of the program in a folder of the user's keeps its novels
// beside itself; an installed copy lives in a system folder that nobody should write into, so
// its novels go to the user's download folder, where a browser's files go too.

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>

#include "save/novel_file.h"

namespace fs = std::filesystem;

namespace {

std::mutex gLock;
Path gConfigured;  // guarded by gLock; checked when set

// Why a folder named in the settings or the environment cannot be used; empty when it can.
std::string ProblemWith(const Path& dir) {
    if (!rt::IsAbsolutePath(dir)) return "not an absolute path";
    if (rt::IsSystemFolder(dir)) return "a system folder";
    std::error_code ec;
    const fs::path p = rt::FsPath(dir);
    if (fs::exists(p, ec) && !fs::is_directory(p, ec)) return "not a folder";
    return {};
}

// A folder the user named, or the download folder: created when it is not there yet. One the
// user may not write is not written, even by root, who could: the novel goes nowhere else
// either, so the save fails.
Path Prepared(const Path& dir, const char* what) {
    std::string error;
    if (!rt::CreateFolders(dir, &error)) {
        std::fprintf(stderr, "sorvane: cannot create the %s %s: %s\n", what,
                     rt::ValueForMessage(dir).c_str(), error.c_str());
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
    const Path dir = rt::ExpandHome(value);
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

Path SaveFolder() {
    // Read at every save, like the file it names: the variable is the user's explicit choice.
    if (const std::string env = rt::GetEnv("SORVANE_SAVE_DIR"); !env.empty()) {
        const Path dir = rt::ExpandHome(env);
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
    if (!run.empty() && rt::FolderWritable(run) && !rt::IsSystemFolder(run)) return run;

    const Path downloads = rt::DownloadFolder();
    if (!rt::IsAbsolutePath(downloads) || rt::IsSystemFolder(downloads)) {
        std::fprintf(stderr, "sorvane: no folder to save in (download folder \"%s\")\n",
                     rt::ValueForMessage(downloads).c_str());
        return {};
    }
    return Prepared(downloads, "download folder");
}

}  // namespace save_file
