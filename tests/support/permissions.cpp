#include "support/permissions.h"

#include "app/runtime.h"

#include <filesystem>
#include <fstream>
#include <system_error>

namespace perm {

// Both checks write for real, so they tell what the system enforces rather than what the marks
// say. Opening for appending writes nothing and leaves the file as it was.
bool FileWritable(const std::string& file) {
    std::ofstream out(rt::FsPath(file), std::ios::binary | std::ios::app);
    return out.is_open();
}

bool FolderWritable(const std::string& folder) {
    const std::filesystem::path probe = rt::FsPath(folder) / "permission-probe";
    std::ofstream out(probe, std::ios::binary);
    if (!out.is_open()) return false;
    out.close();
    std::error_code ec;
    std::filesystem::remove(probe, ec);
    return true;
}

}  // namespace perm
