/*
 * Windows side of the permission helpers: the read-only attribute marks files, a deny entry in the
 * folder's access list makes folders unwritable, and a handle opened with no sharing holds a file
 * exclusively. Each constructor checks by writing whether its change took effect, and each
 * destructor undoes it.
 */
#include <windows.h>
#include <aclapi.h>

#include "support/permissions.h"
#include "app/runtime_win.h"

namespace perm {

using rt::win::Wide;

bool MarkReadOnly(const std::string& file, bool readOnly) {
    const std::wstring path = Wide(file);
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    // Only the read-only bit changes; the file's other attributes are written back as they were.
    const DWORD changed = readOnly ? attributes | FILE_ATTRIBUTE_READONLY
                                   : attributes & ~DWORD{FILE_ATTRIBUTE_READONLY};
    return SetFileAttributesW(path.c_str(), changed) != 0;
}

bool IsMarkedReadOnly(const std::string& file) {
    const DWORD attributes = GetFileAttributesW(Wide(file).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
}

ReadOnlyFile::ReadOnlyFile(std::string file) : file_(std::move(file)) {
    made_ = MarkReadOnly(file_) && !FileWritable(file_);
}

ReadOnlyFile::~ReadOnlyFile() { MarkReadOnly(file_, false); }

// The deny entry goes before the folder's own entries, which stay: reading and listing the folder
// still work, only making something in it is refused.
UnwritableFolder::UnwritableFolder(std::string folder) : folder_(std::move(folder)) {
    std::wstring path = Wide(folder_);
    PACL old = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, &old, nullptr, &descriptor) != ERROR_SUCCESS)
        return;
    // Kept until the destructor, which restores the access list from it; `old` points into this
    // descriptor.
    saved_ = descriptor;
    EXPLICIT_ACCESSW deny{};
    deny.grfAccessPermissions =
        FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_WRITE_DATA | FILE_APPEND_DATA;
    deny.grfAccessMode = DENY_ACCESS;
    deny.grfInheritance = NO_INHERITANCE;
    deny.Trustee.TrusteeForm = TRUSTEE_IS_NAME;
    // CURRENT_USER names whoever runs the test, so the deny applies to this process.
    deny.Trustee.ptstrName = const_cast<LPWSTR>(L"CURRENT_USER");
    PACL acl = nullptr;
    if (SetEntriesInAclW(1, &deny, old, &acl) != ERROR_SUCCESS) return;
    made_ = SetNamedSecurityInfoW(path.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                  nullptr, acl, nullptr) == ERROR_SUCCESS &&
            !FolderWritable(folder_);
    // The merged list is no longer needed once applied, whether or not that succeeded.
    LocalFree(acl);
}

UnwritableFolder::~UnwritableFolder() {
    if (!saved_) return;
    std::wstring path = Wide(folder_);
    PACL old = nullptr;
    BOOL present = FALSE, defaulted = FALSE;
    // A descriptor that had no access list gives a null one, which puts the folder back without a
    // list.
    if (GetSecurityDescriptorDacl(saved_, &present, &old, &defaulted))
        SetNamedSecurityInfoW(path.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, present ? old : nullptr, nullptr);
    LocalFree(saved_);
}

HeldExclusively::HeldExclusively(const std::string& file) {
    // Share mode 0: while this handle stays open, other opens of the file fail.
    const HANDLE h = CreateFileW(Wide(file).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) handle_ = h;
}

HeldExclusively::~HeldExclusively() {
    if (handle_) CloseHandle(handle_);
}

}  // namespace perm
