/*
 * Makes a fresh folder under the system's folder for temporary files that only the current user,
 * SYSTEM and the Administrators can open, and later removes such a folder tree without following
 * links out of it. CreateUpdateTempFolder gets the base path, builds a protected access list
 * around the user's SID, then tries numbered names until one is newly created. DeleteFolderTree
 * checks the top entry itself, then DeleteBelow walks down through a FolderTreeAccess, removing
 * each entry before its parent. SystemFolderTree hands out the one SystemTree that does this with
 * Win32 calls.
 */
#include "update/temp_folder.h"

#include <sddl.h>

#include <vector>

#include "frame/paths.h"
#include "frame/win_handle.h"

namespace {

// GetTempPathW returns the length without the terminator when the path fits, or the size it needs
// when it does not, so the buffer doubles until the path fits. A 260-character path first gets 260
// back for 200 slots, then fits in 400. Doubling stops after a failed try with 32768 or more
// slots, so the largest try has 51200.
std::wstring SystemTempPath() {
    std::vector<wchar_t> buffer(200);
    for (;;) {
        const DWORD length = ::GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
        if (length == 0) return std::wstring();
        if (length + 1 < buffer.size()) return std::wstring(buffer.data(), length);
        if (buffer.size() >= 32768) return std::wstring();
        buffer.resize(buffer.size() * 2);
    }
}

// "S-1-5-..." of the user this process runs as.
std::wstring CurrentUserSid() {
    unique_handle token;
    // The first GetTokenInformation call passes no buffer, only to learn the size; sizes of zero
    // or above 4096 bytes are refused.
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.put())) return std::wstring();
    DWORD size = 0;
    ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    if (size == 0 || size > 4096) return std::wstring();
    std::vector<uint8_t> buffer(size);
    if (!::GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) return std::wstring();
    wchar_t* text = nullptr;
    if (!::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) return std::wstring();
    unique_hlocal owner(text);
    // The wstring is built from text before owner frees the LocalAlloc'd buffer at scope exit.
    return text;
}

// Full access for the user, SYSTEM and the Administrators, passed on to what
// is made inside; protected, so nothing is inherited from the folder above
// (where other users may be allowed in).
unique_hlocal PrivateFolderSecurity() {
    const std::wstring user = CurrentUserSid();
    // Without a SID the third access entry would have no trustee, so no descriptor is built and
    // the caller reports the failure.
    if (user.empty()) return unique_hlocal();
    const std::wstring sddl = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;" + user + L")";
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
        return unique_hlocal();
    return unique_hlocal(descriptor);
}

DWORD MakeFolder(const std::wstring& path, SECURITY_ATTRIBUTES* security) {
    return ::CreateDirectoryW(path.c_str(), security) ? ERROR_SUCCESS : ::GetLastError();
}

class SystemTree : public FolderTreeAccess {
public:
    // folder must end in a separator because "*" is appended directly. A failed FindFirstFileW
    // yields an empty list. Attributes come from the find data, so a link reports its own
    // reparse-point bit.
    std::vector<FolderEntry> List(const std::wstring& folder) override {
        std::vector<FolderEntry> entries;
        WIN32_FIND_DATAW found{};
        unique_find search(::FindFirstFileW((folder + L"*").c_str(), &found));
        if (!search) return entries;
        do {
            const std::wstring name = found.cFileName;
            if (name == L"." || name == L"..") continue;
            entries.push_back({name, found.dwFileAttributes});
        } while (::FindNextFileW(search.get(), &found));
        return entries;
    }
    DWORD Attributes(const std::wstring& path) override { return ::GetFileAttributesW(path.c_str()); }
    bool RemoveFile(const std::wstring& path) override {
        // A read-only file would refuse; the folder is ours to clear.
        const DWORD attributes = ::GetFileAttributesW(path.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
            ::SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
        return ::DeleteFileW(path.c_str()) != 0;
    }
    bool RemoveFolder(const std::wstring& path) override { return ::RemoveDirectoryW(path.c_str()) != 0; }
};

bool IsLink(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }
bool IsFolder(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }

std::wstring WithoutTrailingSeparator(std::wstring path) {
    while (!path.empty() && IsPathSeparator(path.back())) path.pop_back();
    return path;
}

// Removes every entry of folder (trailing backslash) before its parent; failed single removals are
// ignored, and false comes only from the depth cap. Starting at depth 0, a folder at depth 33 is
// never listed, so it stays, and RemoveFolder then refuses each non-empty folder above it.
bool DeleteBelow(const std::wstring& folder, FolderTreeAccess& access, int depth) {
    if (depth > kMaxFolderTreeDepth) return false;
    for (const FolderEntry& entry : access.List(folder)) {
        const std::wstring path = folder + entry.name;
        if (IsLink(entry.attributes)) {
            // The link itself goes; what it points to is not ours.
            if (IsFolder(entry.attributes))
                access.RemoveFolder(path);
            else
                access.RemoveFile(path);
        } else if (IsFolder(entry.attributes)) {
            // The recursive result is not checked; the RemoveFolder after it fails by itself when
            // anything was left below.
            DeleteBelow(path + L"\\", access, depth + 1);
            access.RemoveFolder(path);
        } else {
            access.RemoveFile(path);
        }
    }
    return true;
}

}  // namespace

// A function-local static: one SystemTree for the process, built on the first call; it holds no
// state of its own.
FolderTreeAccess& SystemFolderTree() {
    static SystemTree tree;
    return tree;
}

std::wstring CreateUpdateTempFolder(HANDLE stopEvent, std::string& reason, const MakeFolderFunction& makeFolder) {
    std::wstring base = SystemTempPath();
    if (base.empty()) {
        reason = "the system names no folder for temporary files";
        return std::wstring();
    }
    // Candidate names are appended directly, so the base must end with a separator.
    if (!IsPathSeparator(base.back())) base += L'\\';
    unique_hlocal descriptor = PrivateFolderSecurity();
    if (!descriptor) {
        reason = "the folder's access rights cannot be built (system error " + std::to_string(::GetLastError()) + ")";
        return std::wstring();
    }
    SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), descriptor.get(), FALSE};
    DWORD lastError = ERROR_SUCCESS;
    for (unsigned n = 0; n < kMaxTempFolderNames; ++n) {
        // A zero timeout only polls the event, so a set stop ends the search before the next
        // attempt.
        if (stopEvent && ::WaitForSingleObject(stopEvent, 0) == WAIT_OBJECT_0) {
            reason = "stop requested";
            return std::wstring();
        }
        const std::wstring candidate = base + L"vinet" + std::to_wstring(n);
        // CreateDirectoryW fails with ERROR_ALREADY_EXISTS on a taken name, so a returned folder
        // is one just made with the private access list, never an existing one. An empty
        // makeFolder falls back to MakeFolder.
        lastError = makeFolder ? makeFolder(candidate, &security) : MakeFolder(candidate, &security);
        if (lastError == ERROR_SUCCESS) return candidate + L"\\";
        // A taken name, or one still being deleted (access denied), moves on
        // to the next number; anything else would repeat for every number.
        if (lastError != ERROR_ALREADY_EXISTS && lastError != ERROR_ACCESS_DENIED) break;
    }
    // Reached once vinet0 to vinet999 have all been refused as taken or denied, or on the first
    // other error; lastError holds the last refusal.
    reason = "no folder can be made in the folder for temporary files (system error " + std::to_string(lastError) +
             ")";
    return std::wstring();
}

bool DeleteFolderTree(const std::wstring& path, FolderTreeAccess& access) {
    if (path.empty()) return false;
    // Trailing separators are dropped so that Attributes and the removal calls name the entry
    // itself: "C:\temp\vinet3\" becomes "C:\temp\vinet3".
    const std::wstring folder = WithoutTrailingSeparator(path);
    const DWORD attributes = access.Attributes(folder);
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    // The folder itself replaced by a link: remove the link, enter nothing.
    if (IsLink(attributes)) return IsFolder(attributes) ? access.RemoveFolder(folder) : access.RemoveFile(folder);
    if (!IsFolder(attributes)) return false;
    // The walk's own result is ignored; whether the folder is gone is decided by the final
    // RemoveFolder, which fails if anything was left below.
    DeleteBelow(folder + L"\\", access, 0);
    return access.RemoveFolder(folder);
}
