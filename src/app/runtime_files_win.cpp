// Files on Windows: wide-character functions throughout. A path is UTF-8 until the call of a
// Windows function, which gets it as UTF-16; the ANSI code page (936 on a Chinese Windows) never
// sees it, so a folder such as C:\Users\Björn works on every Windows.

#include "app/runtime_win.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>

#include "app/runtime_system.h"

namespace {

bool Usable(const Path& path) { return !path.empty() && path.find('\0') == Path::npos; }

// The last "\\" or "/": Windows takes either as a separator.
size_t LastSeparator(const Path& path) { return path.find_last_of("\\/"); }

Path FolderOf(const Path& target) {
    const size_t sep = LastSeparator(target);
    return sep == Path::npos ? Path(".\\") : target.substr(0, sep + 1);
}

std::int64_t Join(DWORD high, DWORD low) {
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(high) << 32) | low);
}

// A name no other writer in this process or another picks at the same time.
std::string UniqueSuffix() {
    static std::atomic<unsigned> counter{0};
    char buf[64];
    std::snprintf(buf, sizeof buf, "%lx%x%llx", GetCurrentProcessId(), counter.fetch_add(1),
                  static_cast<unsigned long long>(GetTickCount64()));
    return buf;
}

bool Attributes(const Path& path, WIN32_FILE_ATTRIBUTE_DATA& data) {
    return Usable(path) &&
           GetFileAttributesExW(rt::win::SystemPath(path).c_str(), GetFileExInfoStandard, &data);
}

// The UTF-8 bytes up to `max`, cut back to a character boundary.
std::string CutUtf8(const std::string& s, size_t max) {
    if (s.size() <= max) return s;
    while (max > 0 && (static_cast<unsigned char>(s[max]) & 0xC0) == 0x80) --max;
    return s.substr(0, max);
}

}  // namespace

namespace rt {

namespace win {

std::wstring Wide(std::string_view utf8) {
    if (utf8.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                      static_cast<int>(utf8.size()), nullptr, 0);
    if (n <= 0) return {};
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                        wide.data(), n);
    return wide;
}

std::string Utf8(std::wstring_view wide) {
    if (wide.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                      nullptr, 0, nullptr, nullptr);
    if (n <= 0) return {};
    std::string utf8(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), n,
                        nullptr, nullptr);
    return utf8;
}

std::wstring SystemPath(const Path& path) {
    std::wstring wide = Wide(path);
    // Folders may be no longer than MAX_PATH less room for an 8.3 name, files MAX_PATH.
    constexpr size_t kClassicLimit = MAX_PATH - 12;
    if (wide.size() < kClassicLimit || !IsAbsolutePath(path) || wide.rfind(L"\\\\?\\", 0) == 0)
        return wide;
    // The prefix turns off Windows' own clean-up of the path ("/" for "\\", "..", "."), so the
    // path goes in full and cleaned.
    const DWORD n = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (n == 0) return wide;
    std::wstring full(n, L'\0');
    const DWORD m = GetFullPathNameW(wide.c_str(), n, full.data(), nullptr);
    if (m == 0 || m >= n) return wide;
    full.resize(m);
    if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

}  // namespace win

Text PathSeparator() { return "\\"; }

bool IsAbsolutePath(const Path& path) {
    const auto sep = [](char c) { return c == '\\' || c == '/'; };
    const bool drive = path.size() >= 3 && ((path[0] >= 'A' && path[0] <= 'Z') ||
                                            (path[0] >= 'a' && path[0] <= 'z')) &&
                       path[1] == ':' && sep(path[2]);
    const bool share = path.size() >= 3 && sep(path[0]) && sep(path[1]) && !sep(path[2]);
    return drive || share;
}

const FileNameRules& SystemFileNameRules() {
    static const FileNameRules rules{
        "/\\<>:\"|?*",
        {"CON", "PRN", "AUX", "NUL", "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7",
         "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"},
        true};
    return rules;
}

std::filesystem::path FsPath(const Path& path) { return std::filesystem::path(win::SystemPath(path)); }

Path FromFsPath(const std::filesystem::path& path) {
    std::wstring wide = path.wstring();
    if (wide.rfind(L"\\\\?\\UNC\\", 0) == 0)
        wide = L"\\\\" + wide.substr(8);
    else if (wide.rfind(L"\\\\?\\", 0) == 0)
        wide = wide.substr(4);
    return win::Utf8(wide);
}

std::FILE* OpenFile(const Path& path, const char* mode) {
    if (!Usable(path)) return nullptr;
    const std::wstring wide = win::SystemPath(path);
    if (wide.empty()) return nullptr;
    return _wfopen(wide.c_str(), win::Wide(mode).c_str());
}

bool FileExists(const Path& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    return Attributes(path, data);
}

bool FolderWritable(const Path& dir) {
    // Windows has no write bits: the read-only attribute on a folder does not stop anyone making
    // files in it (Explorer uses it to mark folders it customises), and the access rules of the
    // folder decide. Only trying tells, so a probe file is made and goes away as it closes.
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!Attributes(dir, data) || !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
    const Path folder = dir.back() == '\\' || dir.back() == '/' ? dir : dir + "\\";
    for (int attempt = 0; attempt < 10; ++attempt) {
        const std::wstring probe = win::SystemPath(folder + ".sorvane-probe-" + UniqueSuffix());
        const HANDLE h = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                     FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            CloseHandle(h);
            return true;
        }
        if (GetLastError() != ERROR_FILE_EXISTS) return false;
    }
    return false;
}

std::int64_t FileSize(const Path& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!Attributes(path, data)) return -1;
    return Join(data.nFileSizeHigh, data.nFileSizeLow);
}

std::optional<FileId> IdentifyFile(const Path& path) {
    if (!Usable(path)) return std::nullopt;
    // Asking for attributes only, and sharing everything, leaves other users of the file alone.
    const HANDLE h = CreateFileW(win::SystemPath(path).c_str(), FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info;
    const bool ok = GetFileInformationByHandle(h, &info);
    CloseHandle(h);
    if (!ok) return std::nullopt;
    // Last write time in 100 ns steps, as nanoseconds like the other systems' times.
    const std::int64_t written =
        Join(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime) * 100;
    return FileId{info.dwVolumeSerialNumber,
                  static_cast<std::uint64_t>(Join(info.nFileIndexHigh, info.nFileIndexLow)),
                  Join(info.nFileSizeHigh, info.nFileSizeLow), written};
}

bool DeleteFile(const Path& path) {
    return Usable(path) && DeleteFileW(win::SystemPath(path).c_str());
}

namespace sys {

Path ExecutableDirectory() {
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) return {};
        if (n < buf.size()) {
            buf.resize(n);
            break;
        }
        buf.resize(buf.size() * 2);
    }
    Path path = win::Utf8(buf);
    const size_t sep = LastSeparator(path);
    path.resize(sep == Path::npos ? 0 : sep);
    return path;
}

bool ChangeDirectory(const Path& dir) {
    const std::wstring wide = win::Wide(dir);
    return !wide.empty() && SetCurrentDirectoryW(wide.c_str());
}

bool CreateTempFile(const Path& target, const std::optional<FileId>&, TempFile& temp) {
    // The file that replaces another gets the folder's access rules, as the replaced one had.
    const size_t sep = LastSeparator(target);
    const Path name = sep == Path::npos ? target : target.substr(sep + 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp.path = FolderOf(target) + "." + CutUtf8(name, 200) + "." + UniqueSuffix();
        // Others may delete it while it is written: RemoveUnfinishedFiles at shutdown does.
        const HANDLE h = CreateFileW(win::SystemPath(temp.path).c_str(), GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            temp.handle = reinterpret_cast<std::intptr_t>(h);
            return true;
        }
        if (GetLastError() != ERROR_FILE_EXISTS) return false;
    }
    return false;
}

bool WritePiece(TempFile& temp, std::string_view piece, long long) {
    const HANDLE h = reinterpret_cast<HANDLE>(temp.handle);
    size_t done = 0;
    while (done < piece.size()) {
        DWORD n = 0;
        const DWORD want = static_cast<DWORD>(std::min<size_t>(piece.size() - done, 1u << 30));
        if (!::WriteFile(h, piece.data() + done, want, &n, nullptr) || n == 0) return false;
        done += n;
    }
    return true;
}

bool CloseTempFile(TempFile& temp, bool flush) {
    const HANDLE h = reinterpret_cast<HANDLE>(temp.handle);
    temp.handle = -1;
    const bool flushed = !flush || FlushFileBuffers(h);
    return CloseHandle(h) && flushed;
}

bool ReplaceWith(const Path& temp, const Path& target) {
    return MoveFileExW(win::SystemPath(temp).c_str(), win::SystemPath(target).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

WriteResult MoveIntoFreeName(const Path& temp, const Path& target) {
    // Without MOVEFILE_REPLACE_EXISTING the move fails when the name is taken, in one step.
    if (MoveFileExW(win::SystemPath(temp).c_str(), win::SystemPath(target).c_str(),
                    MOVEFILE_WRITE_THROUGH))
        return WriteResult::Written;
    const DWORD error = GetLastError();
    return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? WriteResult::Taken
                                                                         : WriteResult::Failed;
}

// MOVEFILE_WRITE_THROUGH has made the move durable before it returned.
void SyncFolderOf(const Path&) {}

}  // namespace sys
}  // namespace rt
