#pragma once
// The novel file: the folder it goes to, its name, its size text, and the steps that the save
// and the same-name panel share. Used by the save that holds State().SaveRunning, on its own
// thread or the window's (see RunSave), apart from SetConfiguredSaveDir, which start-up calls
// before the window exists.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "app/runtime.h"
#include "save/save.h"

// The settings file's save folder, as file-system bytes. SORVANE_SAVE_DIR beats it. An invalid
// value (not an absolute path, a system folder, an existing non-folder) is ignored with a
// warning on standard error; an empty value clears it.
void SetConfiguredSaveDir(const std::string& dir);

namespace save_file {

// The longest file name the file systems we write to accept, in bytes of UTF-8.
inline constexpr int kMaxFileNameBytes = 255;

// The folder novels are saved in, chosen afresh for each save, first match wins:
// 1. SORVANE_SAVE_DIR, when it names a usable folder;
// 2. the settings file's folder (SetConfiguredSaveDir);
// 3. the program's own folder, when the user may write it and it is no system folder;
// 4. the user's download folder (rt::DownloadFolder).
// A named or download folder that does not exist yet is created. Never a system folder
// (rt::IsSystemFolder), and never a folder the user may not write (rt::FolderWritable), not even
// for root. Empty when there is no
// folder to save in; the reason is then on standard error.
Path SaveFolder();

// Name and author as they may stand in a file name: every character the system refuses
// (rt::SystemFileNameRules: "/" and "\\" everywhere), control character and byte that is no GBK
// character becomes "_", and so does a leading "." that would hide the file; where the system
// reserves device names, such a name before a "." gets a "_", and a trailing dot or blank
// becomes "_"; a stem "name-author" that is too long is cut at character boundaries, the longer
// part giving way first, so that even the renamed "stem(NN).txt" stays within kMaxFileNameBytes.
Text FileStem(const Text& name, const Text& author);

// Folder, separator, FileStem(name, author) as file-name bytes and ".txt"; empty when the
// folder is empty or the name has no form in the file system.
Path NovelFilePath(const Path& folder, const Text& name, const Text& author);

// The same path with "(number)" before ".txt": a path written by NovelFilePath and a number
// from 11 to 99.
Path SuffixedPath(const Path& path, int number);

// Bytes as megabytes with two decimals and "M": 1,048,576 gives "1.00M".
Text SizeText(double bytes);

// False for a path that must not be replaced: a directory, or a file whose write permission
// is clear for everybody (write-protected, even for a user such as root who could write it).
bool Replaceable(const Path& path);

// Writes the text to the path and tells whether the novel is on disk: Written only when the
// write's own result and the file's presence afterwards agree. Without `mayReplace` an existing
// file is never replaced (Taken).
rt::WriteResult WriteNovel(const Path& path, const Text& text,
                           std::optional<rt::FileId> mayReplace = std::nullopt);

// Opens the same-name panel for the file at `path`: its size, the new text's size, and which
// file it is, so that the overwrite replaces that file and no other.
void OpenPanel(const Path& path, std::size_t newBytes);
// The file the open panel showed; nullopt when it had vanished by then.
std::optional<rt::FileId> PanelFile();

// Tip label: the success message with the path, or the failure message; then shows it.
void ReportSaved(const Path& path);
void ReportFailed();
// What the user sees at the end of a save under State().SavePath: the success message, the
// panel for the file in the way, or the failure message.
void ShowEnd(SaveOutcome outcome);

// Takes State().SaveRunning for a save about to start; false while another save holds it.
// Window's thread.
bool ClaimSave();
// Gives the claim back when the save did not start after all. Window's thread.
void DropClaim();
// Runs `write` on a thread of its own, then `show` with its outcome on the window's thread, which
// then ends the claim: a press that comes before the end is on screen still finds the save
// running. Without a thread to be had, both run here and now. A write still going at shutdown is
// abandoned and leaves no file (rt::WriteFile); its `show` never runs.
void RunSave(std::function<SaveOutcome()> write, std::function<void(SaveOutcome)> show);

}  // namespace save_file
