// The environment, the user's folders and thread priority on Windows. Variables are read wide,
// so a folder named outside the ANSI code page (SORVANE_SAVE_DIR=C:\Users\Björn\小说) arrives
// whole.

#include "app/runtime_win.h"

#include <initguid.h>  // the folder ids themselves, not only their declarations
#include <knownfolders.h>
#include <shlobj.h>

#include <cstdlib>
#include <system_error>
#include <utility>
#include <vector>

namespace {

// A known folder of the shell (Downloads, Program Files, ...); empty when there is none (by
// default also when the folder does not exist).
Path KnownFolder(REFKNOWNFOLDERID id, DWORD flags = KF_FLAG_DEFAULT) {
    PWSTR wide = nullptr;
    Path path;
    if (SHGetKnownFolderPath(id, flags, nullptr, &wide) == S_OK && wide)
        path = rt::win::Utf8(wide);
    CoTaskMemFree(wide);
    return path;
}

// A folder from the environment, else the shell's known folder, with "\Sorvane" below it.
Path ProgramFolder(const char* variable, REFKNOWNFOLDERID id) {
    Path base = rt::GetEnv(variable);
    if (!rt::IsAbsolutePath(base)) base = KnownFolder(id);
    return base.empty() ? Path() : base + "\\Sorvane";
}

// Full, with "\\" separators, ".." and links resolved as far as the path exists.
std::wstring Resolved(const Path& dir) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path p = fs::weakly_canonical(rt::FsPath(dir), ec);
    if (ec) p = rt::FsPath(dir).lexically_normal();
    std::wstring wide = rt::win::Wide(rt::FromFsPath(p.make_preferred()));
    while (wide.size() > 3 && wide.back() == L'\\') wide.pop_back();
    return wide;
}

// `path` is `folder` or lies below it, letters compared as the file system does: in any case.
bool Under(const std::wstring& path, std::wstring folder) {
    while (folder.size() > 3 && folder.back() == L'\\') folder.pop_back();
    if (folder.empty() || path.size() < folder.size()) return false;
    if (CompareStringOrdinal(path.c_str(), static_cast<int>(folder.size()), folder.c_str(),
                             static_cast<int>(folder.size()), TRUE) != CSTR_EQUAL)
        return false;
    return path.size() == folder.size() || path[folder.size()] == L'\\' || folder.back() == L'\\';
}

}  // namespace

namespace rt {

std::string GetEnv(const char* name) {
    const wchar_t* value = _wgetenv(win::Wide(name).c_str());
    return value ? win::Utf8(value) : std::string();
}

Path ExpandHome(const Path& path) {
    if (path != "~" && path.rfind("~/", 0) != 0 && path.rfind("~\\", 0) != 0) return path;
    const Path home = GetEnv("USERPROFILE");
    return home.empty() ? path : home + path.substr(1);
}

Path ConfigFolder() { return ProgramFolder("APPDATA", FOLDERID_RoamingAppData); }

Path CacheFolder() { return ProgramFolder("LOCALAPPDATA", FOLDERID_LocalAppData); }

// A Downloads folder the user deleted is made again, as Explorer does, instead of the shell
// answering that there is none and the save having nowhere to go.
Path DownloadFolder() { return KnownFolder(FOLDERID_Downloads, KF_FLAG_CREATE); }

bool IsSystemFolder(const Path& dir) {
    const std::wstring real = Resolved(dir);
    if (real.empty()) return true;
    for (REFKNOWNFOLDERID id : {FOLDERID_ProgramFiles, FOLDERID_ProgramFilesX86, FOLDERID_Windows}) {
        const Path folder = KnownFolder(id, KF_FLAG_DONT_VERIFY);
        if (!folder.empty() && Under(real, Resolved(folder))) return true;
    }
    // The user's own program folder is where a per-user installer puts programs: an installed
    // copy there saves into Downloads, like one in Program Files. Windows places it in
    // %LOCALAPPDATA%\Programs, and Wine 8 does not know the folder's id.
    Path user = KnownFolder(FOLDERID_UserProgramFiles, KF_FLAG_DONT_VERIFY);
    if (user.empty()) {
        const Path local = KnownFolder(FOLDERID_LocalAppData);
        if (!local.empty()) user = local + "\\Programs";
    }
    return !user.empty() && Under(real, Resolved(user));
}

std::tm LocalTime(std::time_t t) {
    std::tm tm{};
    localtime_s(&tm, &t);
    return tm;
}

void LowerThreadPriority() { SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL); }

namespace {

using ThreadEndCalls = std::vector<std::pair<void (*)(void*), void*>>;

// Runs the calls newest first, one at a time, so that a call may register another.
void RunAll(ThreadEndCalls& calls) {
    while (!calls.empty()) {
        const auto [done, value] = calls.back();
        calls.pop_back();
        done(value);
    }
}

void RunAndFree(void* data) {
    auto* calls = static_cast<ThreadEndCalls*>(data);
    RunAll(*calls);
    delete calls;
}

// A fiber-local slot whose callback Windows runs as each thread ends; its value is the thread's
// list of calls, kept on the heap and never in thread_local storage.
DWORD ThreadEndSlot() {
    static const DWORD slot = FlsAlloc(RunAndFree);
    return slot;
}

}  // namespace

void AtThreadEnd(void (*done)(void*), void* value) {
    const DWORD slot = ThreadEndSlot();
    if (slot == FLS_OUT_OF_INDEXES) return;
    auto* calls = static_cast<ThreadEndCalls*>(FlsGetValue(slot));
    if (!calls) {
        calls = new ThreadEndCalls;
        FlsSetValue(slot, calls);
    }
    calls->emplace_back(done, value);
}

void RunThreadEndCalls() {
    const DWORD slot = ThreadEndSlot();
    if (slot == FLS_OUT_OF_INDEXES) return;
    auto* calls = static_cast<ThreadEndCalls*>(FlsGetValue(slot));
    if (!calls) return;
    RunAll(*calls);
    FlsSetValue(slot, nullptr);
    delete calls;
}

}  // namespace rt
