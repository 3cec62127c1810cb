#pragma once
// Run-time primitives on texts, numbers, files, time, chance and threads.
//
// A Text is a byte string in code page 936 (GBK); positions are 1-based byte positions and
// -1 means "not found". A Bytes value is a counted run of bytes that may hold zero bytes.
// Everything that differs between platforms (files and paths, the run directory, the environment,
// the user's folders, opening an address, thread priority) lives behind these routines, in files
// named for their platform (runtime_*_posix.cpp, runtime_*_win.cpp).

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using Text = std::string;
using Bytes = std::string;
using Path = std::string;  // file-system bytes, see Files below

// UTF-8 source literal -> GBK program text, converted once per call site by the caller keeping
// the result (e.g. `static const Text kMsg = Gbk(u8"搜索");`).
Text Gbk(std::u8string_view utf8);
// GBK program text -> UTF-8 (for logs, file names on disk, the window toolkit), and UTF-8 ->
// GBK. Both read every byte (a zero byte is a character like any other); what cannot be
// converted becomes "?", and both give the same bytes on every platform.
std::string GbkToUtf8(std::string_view gbk);
Text Utf8ToGbk(std::string_view utf8);
// The same over the text's own bytes, so a page of tens of megabytes is never held twice.
void Utf8ToGbkInPlace(Text& text);

namespace rt {

// ---- Texts ----
// Matches are tried only where a character begins: a byte of 0x80 or more starts a two-byte
// character, so a match never starts on a second byte. Ignoring case concerns ASCII only.
int Find(std::string_view text, std::string_view sought, int start = 1, bool ignoreCase = false);
// Last occurrence lying wholly before position `start` (start <= 0: the whole text).
int FindBack(std::string_view text, std::string_view sought, int start = 0,
             bool ignoreCase = false);
Text Left(std::string_view text, int n);
Text Right(std::string_view text, int n);
Text Mid(std::string_view text, int start, int n);
std::vector<Text> Split(std::string_view text, std::string_view delimiter);
// count < 0: every occurrence.
Text Replace(std::string_view text, std::string_view sought, std::string_view replacement = {},
             int start = 1, int count = -1, bool matchCase = true);
// Replace into a caller's buffer, reusing its storage: false, with `out` left alone, when
// nothing was replaced. `out` must not hold `text`.
bool ReplaceInto(std::string_view text, std::string_view sought, std::string_view replacement,
                 int start, int count, bool matchCase, Text& out);
Text Trim(std::string_view text);  // ASCII blanks and full-width blanks (A1 A1) only
Text ToLower(std::string_view text);
Text ToUpper(std::string_view text);
Text Blank(int n);
Text Char(int code);

// ---- Numbers and conversions ----
int ToInt(std::string_view text);  // full-width digits and signs read too; 0 without digits
int ToInt(double value);           // toward zero, after the 1e-12 nudge
int Truncate(double value);
int Floor(double value);
Text NumToText(int value);
Text NumToText(double value);  // up to 13 significant digits, no trailing zeros
Text FormatNumber(double value, int decimals, bool thousands = false);
Text ToHex(std::int32_t value);
Text BytesToText(std::string_view bytes);  // the bytes up to the first zero byte
Text BytesToText(Bytes&& bytes);           // the same, cut in place: a page is not copied
inline Text BytesToText(const char* bytes) { return bytes; }
// A value from a file or the environment as a warning on standard error shows it: whole up to
// 100 bytes, else its first 64 bytes (no UTF-8 character cut), "..." and its size; control
// characters become "?", so the warning stays one line and cannot steer the terminal.
std::string ValueForMessage(std::string_view value);

// ---- Files ----
// A Path is file-system bytes exactly as the system gives and takes them on Linux, and UTF-8 on
// Windows, where it becomes a wide string only at the call of a Windows function. Paths never
// pass through the program's GBK text (nor Windows' code page 936): a folder whose name has no
// GBK form still works. Program text becomes part of a file name only through FileNameFromText,
// and a path is shown to the user through PathToText.
Path RunDirectory();  // directory of the executable, no trailing separator
Text PathSeparator();  // "/" on Linux, "\\" on Windows
// "/..." on Linux; "C:\...", "C:/..." or "\\\\server\\share..." on Windows.
bool IsAbsolutePath(const Path& path);
// std::filesystem's view of a path and back, without the system's narrow code page (and on
// Windows with the prefix that lifts the length limit where needed).
std::filesystem::path FsPath(const Path& path);
Path FromFsPath(const std::filesystem::path& path);
// fopen() for a Path (a wide open on Windows); nullptr when it cannot be opened.
std::FILE* OpenFile(const Path& path, const char* mode);
enum class ReadResult {
    Read,
    Missing,   // nothing has that name
    Folder,    // a folder has it
    NotPlain,  // a pipe, a device: reading it might never end
    TooLarge,  // more than the caller's limit; `bytes` holds nothing useful
    Failed,    // `error` says why
};
// Reads a small file whole into `bytes`, refusing anything but a plain file of at most maxBytes.
ReadResult ReadSmallFile(const Path& path, std::size_t maxBytes, Bytes& bytes,
                         std::string* error = nullptr);
// Creates the folder and the folders above it that are missing; false (and why) when it fails.
bool CreateFolders(const Path& dir, std::string* error = nullptr);
bool SetRunDirectoryForTests(const Path& dir);  // also makes it the current directory
// Start-up: makes the run directory the current directory and seeds the random numbers.
bool InitRunTime();
// Program text as file-name bytes; false when some character has no form in the file system.
bool FileNameFromText(const Text& text, Path& name);
// What the file system refuses in a file name beyond control characters; the save makes its
// names by these rules. On Linux "/" (and "\\", which Windows would take for a separator); on
// Windows also < > : " | ? *, the device names (CON, COM1, ...) before any extension, and a
// dot or a blank at the end.
struct FileNameRules {
    std::string_view forbidden;                     // ASCII characters that may not appear
    std::initializer_list<std::string_view> reserved;  // upper-case names refused as a stem
    bool trailingDotOrBlankRefused = false;
};
const FileNameRules& SystemFileNameRules();
// A path as program text for messages; what has no GBK form shows as "?".
Text PathToText(const Path& path);
bool FileExists(const Path& path);          // a file or a directory
// A folder the user may create files in. On Linux one without any write permission bit counts
// as read-only even for root, whom the system would let write it; on Windows, which has no such
// bits, a folder is writable when a file can be made in it.
bool FolderWritable(const Path& dir);
std::int64_t FileSize(const Path& path);    // -1 if not found

// What tells one file from another that later takes its name, or from itself once rewritten: a
// freed inode number is soon given to the next new file, so size and time of change count too.
// On Windows: the volume's serial number, the file index, the size and the last write time.
struct FileId {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modified = 0;  // nanoseconds
    bool operator==(const FileId&) const = default;
};
std::optional<FileId> IdentifyFile(const Path& path);  // nullopt if not found

enum class WriteResult {
    Written,  // the file holds exactly the parts
    Taken,    // another file has that name and was left alone; nothing was written
    Failed,   // nothing was written
};
// Atomic: writes a temporary file beside the target, flushes it and moves it into place. An
// existing file is never replaced unless it is `mayReplace`, the one file the caller means to
// replace; any other file of that name, even one made a moment before the move, gives Taken.
// On Taken or Failed no temporary file remains and an existing target is untouched. Large texts
// are written in pieces; a shutdown request (RequestStop) abandons the write between two of them
// or before the move: Failed, and the target stays as it was.
WriteResult WriteFile(const Path& path, std::initializer_list<std::string_view> parts,
                      std::optional<FileId> mayReplace = std::nullopt);
bool DeleteFile(const Path& path);
// Deletes the temporary files of writes still going. For shutdown, when a writing thread has
// not ended in time: the process is about to leave without it, and its write then fails.
void RemoveUnfinishedFiles();
// Test seam: when set, writes fail after this many bytes (negative: off).
void SetWriteFailAfterBytesForTests(long long bytes);
// Test seam: runs on the writing thread after each piece written, with the bytes written so far
// (empty: off).
void SetAfterChunkHookForTests(std::function<void(long long written)> hook);
// Test seam: runs just before the finished temporary file is moved to `target`, so a test can
// make a file appear between the check and the move (empty: off).
void SetBeforeMoveHookForTests(std::function<void(const Path& target)> hook);

// ---- The environment and the user's folders ----
// An environment variable as UTF-8 (read wide on Windows); empty when it is unset or empty.
std::string GetEnv(const char* name);
// "~" and "~/..." as a shell reads them (Linux: $HOME; Windows: %USERPROFILE%, "~\\" too);
// anything else unchanged.
Path ExpandHome(const Path& path);
// Where the settings file lives: ~/.config/sorvane (XDG) on Linux, %APPDATA%\Sorvane on
// Windows. Empty when the system names no such folder.
Path ConfigFolder();
// The chapter store's default folder: $XDG_CACHE_HOME/sorvane or ~/.cache/sorvane on Linux,
// %LOCALAPPDATA%\Sorvane on Windows. Empty when there is none.
Path CacheFolder();
// The user's download folder (XDG_DOWNLOAD_DIR, else ~/Downloads; Windows: the Downloads known
// folder). Empty when there is none.
Path DownloadFolder();
// True for the folders of the system's own files and below: Linux "/", /usr, /bin, /opt, ...;
// Windows: Program Files, Program Files (x86), the user's own program folder
// (%LOCALAPPDATA%\Programs) and the Windows folder, compared after resolving links and "..", in
// any letter case.
bool IsSystemFolder(const Path& dir);

// ---- Time and chance ----
// The local time of `t`, safe on any thread.
std::tm LocalTime(std::time_t t);
void SetRandomSeed();
int RandomNumber(int min, int max);
void SetRandomSeedForTests(unsigned seed);  // a repeatable sequence
// Sleeps; returns early (false) when shutdown has been requested.
bool SleepMs(int ms);
// Handles pending window messages of the calling thread through the hook the window installs;
// does nothing off the window's thread or without a window.
void ProcessEvents();
void SetProcessEventsHook(std::function<void()> hook);
// Hands `routine` to the window's thread, which runs it among its events, through the hook the
// window installs; without a window (no hook) it runs at once on the calling thread.
void RunOnWindowThread(std::function<void()> routine);
void SetRunOnWindowThreadHook(std::function<void(std::function<void()>)> hook);

// ---- Threads ----
// Starts a registered thread running `routine`; no handle is returned. Shutdown can ask every
// registered thread to stop (HTTP transfers abort) and wait for them.
bool StartThread(std::function<void()> routine);
void RequestStop();
bool StopRequested();
void ResetStop();  // tests: clear a stop request once every thread has ended
// Waits until no registered thread runs; false on timeout (timeoutMs < 0: wait for ever).
bool WaitForThreads(int timeoutMs = -1);
int RunningThreads();
// Makes the calling thread yield to the program's other threads: background work.
void LowerThreadPriority();
// Calls done(value) when the calling thread ends. Per-thread state that needs cleaning up is
// kept through this instead of in a thread_local object with a destructor: mingw's run-time may
// free a thread's thread_local storage before it runs their destructors.
void AtThreadEnd(void (*done)(void*), void* value);
// Runs, now and on the calling thread, what AtThreadEnd registered for it. The threads of
// StartThread do this before they count as ended, so that once WaitForThreads says no thread
// runs, their cleanup (libcurl's handles, say) is over too, and never races the program's end.
void RunThreadEndCalls();

// ---- Encoding and desktop ----
// Converts between two named character sets: "UTF-8" (or "UTF8") and code page 936 ("GBK",
// "CP936" or "936"), either way, names in any case; other sets give nothing and `ok` false.
// Invalid or unconvertible input becomes "?": a character the target cannot hold whole, a broken
// UTF-8 sequence by its longest valid beginning, a GBK lead byte with a possible second byte as
// one "?" for both. `ok` (optional) tells whether the conversion was clean.
Bytes ConvertEncoding(std::string_view bytes, const char* from, const char* to,
                      bool* ok = nullptr);
// Opens an http:// or https:// address in the user's browser (xdg-open on Linux) and returns
// at once; any other scheme is refused (false).
bool OpenAddress(const Text& url);

}  // namespace rt
