// Files and the run directory. Paths are the file system's own bytes and go to the system
// unchanged; only program text that becomes a file name is converted, and a name that does not
// convert cleanly is refused rather than turned into some other file's name.

#include <errno.h>
#include <stdio.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <set>
#include <string>

#include "app/runtime.h"

namespace {

struct RunDir {
    std::mutex mutex;
    Path override;  // guarded by mutex; set by tests
    bool overridden = false;
    std::function<void(const Path&)> beforeMove;  // guarded by mutex; set by tests
    std::function<void(long long)> afterChunk;    // guarded by mutex; set by tests
    std::set<Path> unfinished;  // guarded by mutex: temporary files of writes still going
};

RunDir& Dir() {
    static RunDir* const dir = new RunDir;
    return *dir;
}

std::atomic<long long> gWriteFailAfter{-1};

// A path the system can be given: not empty and without a zero byte, which would end it early
// and name some other file.
bool Usable(const Path& path) { return !path.empty() && path.find('\0') == Path::npos; }

Path ExecutableDirectory() {
    char buf[PATH_MAX + 1];
    const ssize_t n = readlink("/proc/self/exe", buf, PATH_MAX);
    if (n <= 0) return {};
    Path path(buf, static_cast<size_t>(n));
    const size_t slash = path.rfind('/');
    path.resize(slash == Path::npos ? 0 : slash);  // "" for a program in "/"
    return path;
}

rt::FileId IdOf(const struct stat& st) {
    constexpr std::int64_t kNano = 1000000000;
    return rt::FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                      static_cast<std::int64_t>(st.st_size),
                      st.st_mtim.tv_sec * kNano + st.st_mtim.tv_nsec};
}

// Moves the finished temporary file to the target without replacing whatever has that name.
// File systems without RENAME_NOREPLACE get link and unlink, which refuses a taken name too.
rt::WriteResult MoveIntoFreeName(const Path& temp, const Path& target) {
    if (renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
        return rt::WriteResult::Written;
    if (errno == EEXIST) return rt::WriteResult::Taken;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return rt::WriteResult::Failed;
    if (link(temp.c_str(), target.c_str()) != 0)
        return errno == EEXIST ? rt::WriteResult::Taken : rt::WriteResult::Failed;
    unlink(temp.c_str());
    return rt::WriteResult::Written;
}

// New files get the permissions open() would give them: 0666 less the umask. umask() itself
// cannot be read without changing it, which would race with other threads.
mode_t NewFileMode() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0)
            return 0666 & ~static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
    }
    return 0644;
}

// Large texts go out in pieces, so that a shutdown is heeded between two of them.
constexpr size_t kChunkBytes = 8u << 20;

// Starts the disk writing the piece just written and waits for the one before it: a large novel
// then never has more than two pieces waiting in memory, and the final fsync, which no stop can
// cut short, stays brief.
void PaceDiskWrites(int fd, long long pieceStart, long long pieceEnd, long long& paced) {
    sync_file_range(fd, pieceStart, pieceEnd - pieceStart, SYNC_FILE_RANGE_WRITE);
    if (pieceStart > paced) {
        sync_file_range(fd, paced, pieceStart - paced,
                        SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE |
                            SYNC_FILE_RANGE_WAIT_AFTER);
        paced = pieceStart;
    }
}

std::function<void(long long)> AfterChunkHook() {
    std::lock_guard lock(Dir().mutex);
    return Dir().afterChunk;
}

// write() in pieces, with the test seam: once the budget is used up, the device reports it is
// full. A shutdown request abandons the write (ECANCELED) before the next piece.
bool WriteAll(int fd, std::string_view bytes, long long& written, long long& paced) {
    const long long failAfter = gWriteFailAfter.load();
    size_t done = 0;
    while (done < bytes.size()) {
        if (rt::StopRequested()) {
            errno = ECANCELED;
            return false;
        }
        size_t chunk = std::min(bytes.size() - done, kChunkBytes);
        if (failAfter >= 0) {
            if (written >= failAfter) {
                errno = ENOSPC;
                return false;
            }
            chunk = std::min<size_t>(chunk, static_cast<size_t>(failAfter - written));
        }
        const ssize_t n = write(fd, bytes.data() + done, chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
        PaceDiskWrites(fd, written, written + n, paced);
        written += n;
        if (auto hook = AfterChunkHook()) hook(written);
    }
    return true;
}

void Track(const Path& temp, bool unfinished) {
    std::lock_guard lock(Dir().mutex);
    if (unfinished)
        Dir().unfinished.insert(temp);
    else
        Dir().unfinished.erase(temp);
}

}  // namespace

namespace rt {

Path RunDirectory() {
    RunDir& d = Dir();
    {
        std::lock_guard lock(d.mutex);
        if (d.overridden) return d.override;
    }
    static const Path exeDir = ExecutableDirectory();
    return exeDir;
}

Text PathSeparator() { return "/"; }

bool SetRunDirectoryForTests(const Path& dir) {
    if (!Usable(dir) || chdir(dir.c_str()) != 0) return false;
    RunDir& d = Dir();
    std::lock_guard lock(d.mutex);
    d.override = dir;
    d.overridden = true;
    return true;
}

bool InitRunTime() {
    SetRandomSeed();
    const Path dir = RunDirectory().empty() ? Path("/") : RunDirectory();
    return chdir(dir.c_str()) == 0;
}

bool FileNameFromText(const Text& text, Path& name) {
    bool ok = false;
    name = ConvertEncoding(text, "GBK", "UTF-8", &ok);
    return ok;
}

Text PathToText(const Path& path) { return ConvertEncoding(path, "UTF-8", "GBK"); }

bool FileExists(const Path& path) {
    struct stat st;
    return Usable(path) && stat(path.c_str(), &st) == 0;
}

bool FolderWritable(const Path& dir) {
    struct stat st;
    return Usable(dir) && stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
           (st.st_mode & 0222) != 0 && access(dir.c_str(), W_OK) == 0;
}

std::int64_t FileSize(const Path& path) {
    struct stat st;
    if (!Usable(path) || stat(path.c_str(), &st) != 0) return -1;
    return static_cast<std::int64_t>(st.st_size);
}

std::optional<FileId> IdentifyFile(const Path& path) {
    struct stat st;
    if (!Usable(path) || stat(path.c_str(), &st) != 0) return std::nullopt;
    return IdOf(st);
}

WriteResult WriteFile(const Path& path, std::initializer_list<std::string_view> parts,
                      std::optional<FileId> mayReplace) {
    if (!Usable(path) || path.back() == '/') return WriteResult::Failed;
    const Path& target = path;
    const size_t slash = target.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);

    // The temporary file sits beside the target so that the final rename stays on one file
    // system and replaces the target in one step.
    // Its name is cut short where needed so that a long novel name still leaves room.
    std::string temp = dir + (slash == std::string::npos ? "/" : "") + "." + name.substr(0, 200) +
                       ".XXXXXX";
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return WriteResult::Failed;
    Track(temp, true);

    // A file we may replace keeps its permissions; a new one gets those of any new file.
    struct stat old;
    const bool replacing = mayReplace && stat(target.c_str(), &old) == 0 && IdOf(old) == *mayReplace;
    const mode_t mode = replacing ? (old.st_mode & 07777) : NewFileMode();
    long long written = 0;
    long long paced = 0;
    bool ok = fchmod(fd, mode) == 0;
    for (std::string_view part : parts) {
        if (!ok) break;
        ok = WriteAll(fd, part, written, paced);
    }
    ok = ok && !StopRequested() && fsync(fd) == 0;
    ok = (close(fd) == 0) && ok;
    WriteResult result = ok ? WriteResult::Written : WriteResult::Failed;
    if (ok) {
        std::function<void(const Path&)> hook;
        {
            std::lock_guard lock(Dir().mutex);
            hook = Dir().beforeMove;
        }
        if (hook) hook(target);
    }
    // Once shutdown has been asked for, nothing new appears under the target's name: the program
    // that is closing leaves the file as it was before the write began.
    if (ok && StopRequested()) result = WriteResult::Failed;
    if (result == WriteResult::Written) {
        // Replace only the file the caller named, and only while that file still has the name;
        // anything else that holds the name by now is someone else's.
        const std::optional<FileId> now = IdentifyFile(target);
        if (mayReplace && now && *now == *mayReplace)
            result = rename(temp.c_str(), target.c_str()) == 0 ? WriteResult::Written
                                                               : WriteResult::Failed;
        else
            result = MoveIntoFreeName(temp, target);
    }
    if (result != WriteResult::Written) unlink(temp.c_str());
    Track(temp, false);
    if (result != WriteResult::Written) return result;
    // Make the rename itself durable; the data is already safe, so a failure here is not one
    // the caller could act on.
    const int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        fsync(dfd);
        close(dfd);
    }
    return WriteResult::Written;
}

bool DeleteFile(const Path& path) { return Usable(path) && unlink(path.c_str()) == 0; }

void SetWriteFailAfterBytesForTests(long long bytes) { gWriteFailAfter.store(bytes); }

void RemoveUnfinishedFiles() {
    RunDir& d = Dir();
    std::lock_guard lock(d.mutex);
    // The writer may be moving the file into place at this very moment: then either the move or
    // this unlink fails, and the target is whole or absent either way.
    for (const Path& temp : d.unfinished) unlink(temp.c_str());
    d.unfinished.clear();
}

void SetAfterChunkHookForTests(std::function<void(long long written)> hook) {
    std::lock_guard lock(Dir().mutex);
    Dir().afterChunk = std::move(hook);
}

void SetBeforeMoveHookForTests(std::function<void(const Path& target)> hook) {
    std::lock_guard lock(Dir().mutex);
    Dir().beforeMove = std::move(hook);
}

}  // namespace rt
