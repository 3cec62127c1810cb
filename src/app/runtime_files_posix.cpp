// Files on Linux: the system calls behind the file routines.

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "app/runtime.h"
#include "app/runtime_system.h"

namespace {

rt::FileId IdOf(const struct stat& st) {
    constexpr std::int64_t kNano = 1000000000;
    return rt::FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                      static_cast<std::int64_t>(st.st_size),
                      st.st_mtim.tv_sec * kNano + st.st_mtim.tv_nsec};
}

bool Usable(const Path& path) { return !path.empty() && path.find('\0') == Path::npos; }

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

// The folder part of a path, with its trailing "/", or "./" for a bare name.
Path FolderOf(const Path& target) {
    const size_t slash = target.rfind('/');
    return slash == Path::npos ? Path("./") : target.substr(0, slash + 1);
}

}  // namespace

namespace rt {

Text PathSeparator() { return "/"; }

bool IsAbsolutePath(const Path& path) { return !path.empty() && path[0] == '/'; }

const FileNameRules& SystemFileNameRules() {
    static const FileNameRules rules{"/\\", {}, false};
    return rules;
}

std::filesystem::path FsPath(const Path& path) { return std::filesystem::path(path); }

Path FromFsPath(const std::filesystem::path& path) { return path.string(); }

std::FILE* OpenFile(const Path& path, const char* mode) {
    return Usable(path) ? std::fopen(path.c_str(), mode) : nullptr;
}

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

bool DeleteFile(const Path& path) { return Usable(path) && unlink(path.c_str()) == 0; }

namespace sys {

Path ExecutableDirectory() {
    char buf[PATH_MAX + 1];
    const ssize_t n = readlink("/proc/self/exe", buf, PATH_MAX);
    if (n <= 0) return {};
    Path path(buf, static_cast<size_t>(n));
    const size_t slash = path.rfind('/');
    path.resize(slash == Path::npos ? 0 : slash);  // "" for a program in "/"
    return path;
}

bool ChangeDirectory(const Path& dir) { return chdir(dir.c_str()) == 0; }

bool CreateTempFile(const Path& target, const std::optional<FileId>& mayReplace, TempFile& temp) {
    const size_t slash = target.rfind('/');
    const Path name = slash == Path::npos ? target : target.substr(slash + 1);
    // Hidden, and cut short where needed so that a long novel name still leaves room.
    temp.path = FolderOf(target) + "." + name.substr(0, 200) + ".XXXXXX";
    const int fd = mkostemp(temp.path.data(), O_CLOEXEC);
    if (fd < 0) return false;
    temp.handle = fd;
    // A file we may replace keeps its permissions; a new one gets those of any new file.
    struct stat old;
    const bool replacing =
        mayReplace && stat(target.c_str(), &old) == 0 && IdOf(old) == *mayReplace;
    if (fchmod(fd, replacing ? (old.st_mode & 07777) : NewFileMode()) != 0) {
        close(fd);
        unlink(temp.path.c_str());
        return false;
    }
    return true;
}

// Starts the disk writing the piece just written and waits for the one before it: a large novel
// then never has more than two pieces waiting in memory, and the final fsync, which no stop can
// cut short, stays brief.
static void PaceDiskWrites(int fd, long long pieceStart, long long pieceEnd, long long& paced) {
    sync_file_range(fd, pieceStart, pieceEnd - pieceStart, SYNC_FILE_RANGE_WRITE);
    if (pieceStart > paced) {
        sync_file_range(fd, paced, pieceStart - paced,
                        SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE |
                            SYNC_FILE_RANGE_WAIT_AFTER);
        paced = pieceStart;
    }
}

bool WritePiece(TempFile& temp, std::string_view piece, long long offset) {
    const int fd = static_cast<int>(temp.handle);
    size_t done = 0;
    while (done < piece.size()) {
        const ssize_t n = write(fd, piece.data() + done, piece.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    PaceDiskWrites(fd, offset, offset + static_cast<long long>(piece.size()), temp.paced);
    return true;
}

bool CloseTempFile(TempFile& temp, bool flush) {
    const int fd = static_cast<int>(temp.handle);
    temp.handle = -1;
    const bool flushed = !flush || fsync(fd) == 0;
    return close(fd) == 0 && flushed;
}

bool ReplaceWith(const Path& temp, const Path& target) {
    return rename(temp.c_str(), target.c_str()) == 0;
}

// File systems without RENAME_NOREPLACE get link and unlink, which refuses a taken name too.
WriteResult MoveIntoFreeName(const Path& temp, const Path& target) {
    if (renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
        return WriteResult::Written;
    if (errno == EEXIST) return WriteResult::Taken;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return WriteResult::Failed;
    if (link(temp.c_str(), target.c_str()) != 0)
        return errno == EEXIST ? WriteResult::Taken : WriteResult::Failed;
    unlink(temp.c_str());
    return WriteResult::Written;
}

void SyncFolderOf(const Path& target) {
    const int dfd = open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        fsync(dfd);
        close(dfd);
    }
}

}  // namespace sys
}  // namespace rt
