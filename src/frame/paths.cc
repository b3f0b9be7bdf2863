/*
 * Text helpers for Windows file and registry paths. FolderOfPath, JoinPath and
 * StripTrailingSeparator treat backslash and slash alike. ParseRegistryPath splits configuration
 * text into a named root and a sub-key, and JoinRegistryKey later appends to that sub-key.
 */
#include "frame/paths.h"

namespace {
bool IsDriveLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }
}

std::wstring FolderOfPath(const std::wstring& path) {
    if (path.size() == 3 && IsDriveLetter(path[0]) && path[1] == L':' && IsPathSeparator(path[2]))
        return std::wstring();
    std::wstring p = StripTrailingSeparator(path);
    size_t last = p.find_last_of(L"\\/");
    if (last == std::wstring::npos) return std::wstring();
    std::wstring folder = p.substr(0, last);
    // A file directly in a drive root keeps the root's own separator. "D:\f" strips to itself, its
    // last separator is at index 2, and the folder "D:" gets "\" back to become "D:\". Likewise
    // "C:/x" gives "C:/".
    if (folder.size() == 2 && IsDriveLetter(folder[0]) && folder[1] == L':') folder += p[last];
    return folder;
}

std::wstring JoinPath(const std::wstring& folder, const std::wstring& name) {
    if (name.empty()) return folder;
    if (folder.empty()) return name;
    if (IsPathSeparator(folder.back())) return folder + name;
    return folder + L'\\' + name;
}

std::wstring StripTrailingSeparator(const std::wstring& path) {
    if (!path.empty() && IsPathSeparator(path.back())) return path.substr(0, path.size() - 1);
    return path;
}

bool ParseRegistryPath(const std::wstring& text, RegistryPath& out) {
    size_t slash = text.find(L'\\');
    std::wstring name = text.substr(0, slash);
    // With no backslash, substr up to npos takes the whole text as the root name and the sub-key
    // is empty. The sub-key is written even when the root is then refused.
    out.subKey = slash == std::wstring::npos ? std::wstring() : text.substr(slash + 1);
    if (name == L"HKCU" || name == L"HKEY_CURRENT_USER")
        out.root = RegistryRootName::CurrentUser;
    else if (name == L"HKLM" || name == L"HKEY_LOCAL_MACHINE")
        out.root = RegistryRootName::LocalMachine;
    else if (name == L"HKCR" || name == L"HKEY_CLASSES_ROOT")
        out.root = RegistryRootName::ClassesRoot;
    else
        out.root = RegistryRootName::None;
    return out.root != RegistryRootName::None;
}

std::wstring JoinRegistryKey(const std::wstring& key, const std::wstring& subKey) {
    if (subKey.empty()) return key;
    // A root given without a path: the registry refuses a sub-key that
    // starts with a backslash, so the state would never be stored.
    if (key.empty()) return subKey;
    return key + L'\\' + subKey;
}
