// File-path text operations. Backslash and slash both count as separators.
#pragma once

#include <string>

inline bool IsPathSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// Folder part of a path; a drive root ("D:\") has none, and the folder of a
// file directly in a drive root is that root ("D:\f" -> "D:\").
std::wstring FolderOfPath(const std::wstring& path);

// folder + one backslash (unless it already ends with a separator) + name;
// the other part alone when one is empty.
std::wstring JoinPath(const std::wstring& folder, const std::wstring& name);

// The path without one trailing separator, if it has one.
std::wstring StripTrailingSeparator(const std::wstring& path);

// Registry roots by name, as written in configuration values.
enum class RegistryRootName { None, ClassesRoot, CurrentUser, LocalMachine };

struct RegistryPath {
    RegistryRootName root = RegistryRootName::None;
    std::wstring subKey;
};

// "ROOT\sub\key" with ROOT one of HKCU, HKEY_CURRENT_USER, HKLM,
// HKEY_LOCAL_MACHINE, HKCR, HKEY_CLASSES_ROOT (case matters). Returns false
// when the root is unknown.
bool ParseRegistryPath(const std::wstring& text, RegistryPath& out);

// Key joined with a sub-key: the one alone when the other is empty.
std::wstring JoinRegistryKey(const std::wstring& key, const std::wstring& subKey);
