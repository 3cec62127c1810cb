#pragma once
// What the run-time routines ask of the system, one definition per platform (runtime_*_posix.cpp,
// runtime_*_win.cpp). The portable steps around them, such as the order of a safe write or which
// addresses may be opened, stay in the shared files.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/runtime.h"

namespace rt::sys {

// The folder of the running executable, no trailing separator; empty when unknown.
Path ExecutableDirectory();
bool ChangeDirectory(const Path& dir);

// A temporary file being written beside its target, under a name of its own.
struct TempFile {
    Path path;
    std::intptr_t handle = -1;  // the system's descriptor or handle
    long long paced = 0;        // bytes the disk has been asked to finish writing
};
// Creates a new, empty temporary file in the target's folder; a file that is to replace
// `mayReplace` gets its permissions, a new one those of any new file.
bool CreateTempFile(const Path& target, const std::optional<FileId>& mayReplace, TempFile& temp);
// Writes the whole piece, which starts `offset` bytes into the file.
bool WritePiece(TempFile& temp, std::string_view piece, long long offset);
// Closes the file, first making its contents durable when `flush` is set; true when every step
// taken succeeded.
bool CloseTempFile(TempFile& temp, bool flush);
// Moves the finished file over the target, which it replaces.
bool ReplaceWith(const Path& temp, const Path& target);
// Moves the finished file to the target's name unless something has that name (Taken).
WriteResult MoveIntoFreeName(const Path& temp, const Path& target);
// Makes the move into the target's folder durable, where the system needs telling.
void SyncFolderOf(const Path& target);

// Hands a checked web address (UTF-8) to the desktop's browser and returns at once.
bool OpenInBrowser(const std::string& url);

}  // namespace rt::sys
