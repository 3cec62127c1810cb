#pragma once
// Files and folders a test makes read-only, put back as they were when the object goes. Paths
// are UTF-8.
//
// Two kinds: a file *marked* read-only (no write permission bit on Linux, the read-only
// attribute on Windows), which is what the program reads before it replaces a file; and a file
// or folder the system really refuses to write, which SQLite and file creation meet. The
// superuser writes whatever the marks say (on Linux, and under Wine run by the superuser, which
// keeps the marks as permission bits), so the second kind is checked by trying to write: Made()
// is false where nothing the test may do takes effect, and the case is then skipped.

#include <string>

namespace perm {

// Sets or clears the read-only mark of a file (0444 or 0644 on Linux); true on success.
bool MarkReadOnly(const std::string& file, bool readOnly = true);
// Whether the file is marked read-only.
bool IsMarkedReadOnly(const std::string& file);

// Whether this process may write the file, or make a file in the folder, found by trying.
bool FileWritable(const std::string& file);
bool FolderWritable(const std::string& folder);

// A file that may be read but not written: marked read-only, and for the superuser on Linux
// immutable besides.
class ReadOnlyFile {
public:
    explicit ReadOnlyFile(std::string file);
    ~ReadOnlyFile();
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    bool Made() const { return made_; }

private:
    std::string file_;
    bool made_ = false;
    bool immutable_ = false;
};

// A folder in which nothing can be made: without write permission on Linux, with an access
// entry that denies writing on Windows (the read-only attribute of a folder does not stop
// writes there).
class UnwritableFolder {
public:
    explicit UnwritableFolder(std::string folder);
    ~UnwritableFolder();
    UnwritableFolder(const UnwritableFolder&) = delete;
    UnwritableFolder& operator=(const UnwritableFolder&) = delete;

    bool Made() const { return made_; }

private:
    std::string folder_;
    bool made_ = false;
    void* saved_ = nullptr;  // Windows: the folder's former access list, put back at the end
};

// A file held open by another program that lets nobody else open it (Windows share modes; Linux
// has none, so there Made() is false).
class HeldExclusively {
public:
    explicit HeldExclusively(const std::string& file);
    ~HeldExclusively();
    HeldExclusively(const HeldExclusively&) = delete;
    HeldExclusively& operator=(const HeldExclusively&) = delete;

    bool Made() const { return handle_ != nullptr; }

private:
    void* handle_ = nullptr;
};

}  // namespace perm
