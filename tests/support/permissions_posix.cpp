/*
 * Linux side of the permission helpers: chmod sets the read-only mark, and the ioctl immutable
 * flag is added only when a write still succeeds after chmod, as it does for the superuser.
 */
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/permissions.h"

namespace perm {

namespace {

// The immutable flag, which the superuser cannot write past either (it needs the right to set
// it, which a container may withhold).
bool SetImmutable(const std::string& file, bool on) {
    const int fd = open(file.c_str(), O_RDONLY);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    // The flags are read first so that only the immutable bit changes; a failed read skips the
    // write.
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    ok = ok && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    close(fd);
    return ok;
}

}  // namespace

bool MarkReadOnly(const std::string& file, bool readOnly) {
    return chmod(file.c_str(), readOnly ? 0444 : 0644) == 0;
}

bool IsMarkedReadOnly(const std::string& file) {
    struct stat st {};
    return stat(file.c_str(), &st) == 0 && (st.st_mode & 0777) == 0444;
}

ReadOnlyFile::ReadOnlyFile(std::string file) : file_(std::move(file)) {
    if (!MarkReadOnly(file_)) return;
    if (FileWritable(file_)) immutable_ = SetImmutable(file_, true);
    made_ = !FileWritable(file_);
}

ReadOnlyFile::~ReadOnlyFile() {
    // The immutable flag is cleared first, since chmod on an immutable file is refused.
    if (immutable_) SetImmutable(file_, false);
    MarkReadOnly(file_, false);
}

UnwritableFolder::UnwritableFolder(std::string folder) : folder_(std::move(folder)) {
    // 0555 keeps reading and listing; Made() is true only if a real write attempt then fails.
    made_ = chmod(folder_.c_str(), 0555) == 0 && !FolderWritable(folder_);
}

UnwritableFolder::~UnwritableFolder() { chmod(folder_.c_str(), 0755); }

HeldExclusively::HeldExclusively(const std::string&) {}
HeldExclusively::~HeldExclusively() = default;

}  // namespace perm
