// The update's temporary folder: a fresh "vinetN" under the system's folder
// for temporary files, open only to the current user, SYSTEM and the
// Administrators, and removed again without ever following a link out of it.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

// Names "vinet0" ... tried before the folder counts as impossible to make.
constexpr unsigned kMaxTempFolderNames = 1000;
// Folder levels the removal walk descends; deeper ones are left alone.
constexpr int kMaxFolderTreeDepth = 32;

// Makes one folder with the given security; the system's error code, or
// ERROR_SUCCESS. A seam for tests.
using MakeFolderFunction = std::function<DWORD(const std::wstring& path, SECURITY_ATTRIBUTES* security)>;

// The new folder with a trailing backslash, or empty with `reason` saying
// why (no name left, stop requested, the system's refusal). Gives up at once
// when `stopEvent` (may be null) is set.
std::wstring CreateUpdateTempFolder(HANDLE stopEvent, std::string& reason,
                                    const MakeFolderFunction& makeFolder = {});

// One entry of a folder, as the removal walk sees it.
struct FolderEntry {
    std::wstring name;
    DWORD attributes = 0;
};

// What the removal walk asks of the file system; the real one, or a
// stand-in in tests (links cannot be made everywhere).
class FolderTreeAccess {
public:
    virtual ~FolderTreeAccess() = default;
    // The entries of `folder` (trailing backslash), without "." and "..".
    virtual std::vector<FolderEntry> List(const std::wstring& folder) = 0;
    // Attributes of the entry itself (a link is not followed);
    // INVALID_FILE_ATTRIBUTES when it does not exist.
    virtual DWORD Attributes(const std::wstring& path) = 0;
    virtual bool RemoveFile(const std::wstring& path) = 0;
    virtual bool RemoveFolder(const std::wstring& path) = 0;
};

FolderTreeAccess& SystemFolderTree();

// Removes `path` (trailing backslash) and everything below it. A link
// (any reparse point) is removed itself and never entered: a folder link
// with RemoveFolder, a file link with RemoveFile. True when `path` is gone.
bool DeleteFolderTree(const std::wstring& path, FolderTreeAccess& access = SystemFolderTree());
