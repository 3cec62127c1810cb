// Files and the run directory: the steps that are the same on every system. Paths are the file
// system's own bytes and go to the system unchanged; only program text that becomes a file name
// is converted, and a name that does not convert cleanly is refused rather than turned into some
// other file's name.

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <system_error>

#include "app/runtime.h"
#include "app/runtime_system.h"

namespace fs = std::filesystem;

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

// Large texts go out in pieces, so that a shutdown is heeded between two of them.
constexpr size_t kChunkBytes = 8u << 20;

std::function<void(long long)> AfterChunkHook() {
    std::lock_guard lock(Dir().mutex);
    return Dir().afterChunk;
}

// The bytes in pieces, with the test seam: once the budget is used up, the device is taken to be
// full. A shutdown request abandons the write before the next piece.
bool WriteAll(rt::sys::TempFile& temp, std::string_view bytes, long long& written) {
    const long long failAfter = gWriteFailAfter.load();
    size_t done = 0;
    while (done < bytes.size()) {
        if (rt::StopRequested()) return false;
        size_t chunk = std::min(bytes.size() - done, kChunkBytes);
        if (failAfter >= 0) {
            if (written >= failAfter) return false;
            chunk = std::min<size_t>(chunk, static_cast<size_t>(failAfter - written));
        }
        if (!rt::sys::WritePiece(temp, bytes.substr(done, chunk), written)) return false;
        done += chunk;
        written += static_cast<long long>(chunk);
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

bool EndsWithSeparator(const Path& path) {
    return path.back() == '/' || path.back() == rt::PathSeparator().back();
}

}  // namespace

namespace rt {

Path RunDirectory() {
    RunDir& d = Dir();
    {
        std::lock_guard lock(d.mutex);
        if (d.overridden) return d.override;
    }
    static const Path exeDir = sys::ExecutableDirectory();
    return exeDir;
}

bool SetRunDirectoryForTests(const Path& dir) {
    if (!Usable(dir) || !sys::ChangeDirectory(dir)) return false;
    RunDir& d = Dir();
    std::lock_guard lock(d.mutex);
    d.override = dir;
    d.overridden = true;
    return true;
}

bool InitRunTime() {
    SetRandomSeed();
    const Path dir = RunDirectory().empty() ? Path("/") : RunDirectory();
    return sys::ChangeDirectory(dir);
}

bool FileNameFromText(const Text& text, Path& name) {
    bool ok = false;
    name = ConvertEncoding(text, "GBK", "UTF-8", &ok);
    return ok;
}

Text PathToText(const Path& path) { return ConvertEncoding(path, "UTF-8", "GBK"); }

ReadResult ReadSmallFile(const Path& path, std::size_t maxBytes, Bytes& bytes,
                         std::string* error) {
    bytes.clear();
    std::error_code ec;
    const fs::file_status st = fs::status(FsPath(path), ec);
    if (st.type() == fs::file_type::not_found) return ReadResult::Missing;
    if (st.type() == fs::file_type::directory) return ReadResult::Folder;
    if (!ec && st.type() != fs::file_type::regular) return ReadResult::NotPlain;
    std::FILE* f = Usable(path) ? OpenFile(path, "rb") : nullptr;
    if (!f) {
        if (error) *error = std::strerror(errno);
        return ReadResult::Failed;
    }
    // One byte past the limit tells a file that is too large, however large it is.
    bytes.resize(maxBytes + 1);
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) {
        bytes.clear();
        if (error) error->clear();
        return ReadResult::Failed;
    }
    return bytes.size() > maxBytes ? ReadResult::TooLarge : ReadResult::Read;
}

bool CreateFolders(const Path& dir, std::string* error) {
    std::error_code ec;
    fs::create_directories(FsPath(dir), ec);
    if (ec && error) *error = ec.message();
    return !ec;
}

WriteResult WriteFile(const Path& path, std::initializer_list<std::string_view> parts,
                      std::optional<FileId> mayReplace) {
    if (!Usable(path) || EndsWithSeparator(path)) return WriteResult::Failed;
    const Path& target = path;
    // The temporary file sits beside the target so that the final move stays on one file system
    // and replaces the target in one step.
    sys::TempFile temp;
    if (!sys::CreateTempFile(target, mayReplace, temp)) return WriteResult::Failed;
    Track(temp.path, true);

    long long written = 0;
    bool ok = true;
    for (std::string_view part : parts) {
        ok = WriteAll(temp, part, written);
        if (!ok) break;
    }
    ok = ok && !StopRequested();
    ok = sys::CloseTempFile(temp, ok) && ok;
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
            result = sys::ReplaceWith(temp.path, target) ? WriteResult::Written
                                                         : WriteResult::Failed;
        else
            result = sys::MoveIntoFreeName(temp.path, target);
    }
    if (result != WriteResult::Written) DeleteFile(temp.path);
    Track(temp.path, false);
    if (result != WriteResult::Written) return result;
    // The data is already safe, so a failure to make the move durable is not one the caller
    // could act on.
    sys::SyncFolderOf(target);
    return WriteResult::Written;
}

void SetWriteFailAfterBytesForTests(long long bytes) { gWriteFailAfter.store(bytes); }

void RemoveUnfinishedFiles() {
    RunDir& d = Dir();
    std::lock_guard lock(d.mutex);
    // The writer may be moving the file into place at this very moment: then either the move or
    // this deletion fails, and the target is whole or absent either way.
    for (const Path& temp : d.unfinished) DeleteFile(temp);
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
