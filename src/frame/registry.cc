/*
 * Thin wrappers over the Win32 registry that map configured root names to handles and read or
 * write string and DWORD values. Reads open a key with query access only, and writes create the
 * key when it is missing, each through a unique_hkey local to the call. The second set of
 * overloads joins a key and a sub-key with JoinRegistryKey. They turn a failed read into empty
 * text or the caller's default.
 */
#include "frame/registry.h"

#include <cstdio>
#include <vector>

#include "frame/win_handle.h"

HKEY RootKeyHandle(RegistryRootName root) {
    switch (root) {
        case RegistryRootName::ClassesRoot: return HKEY_CLASSES_ROOT;
        case RegistryRootName::CurrentUser: return HKEY_CURRENT_USER;
        case RegistryRootName::LocalMachine: return HKEY_LOCAL_MACHINE;
        case RegistryRootName::None: break;
    }
    return nullptr;
}

std::string RootKeyName(HKEY root) {
    if (root == HKEY_LOCAL_MACHINE) return "HKEY_LOCAL_MACHINE";
    if (root == HKEY_CURRENT_USER) return "HKEY_CURRENT_USER";
    char buffer[32];
    // Roots other than those two, and null, are printed as hexadecimal of the handle's low 32
    // bits; null gives "0".
    std::snprintf(buffer, sizeof buffer, "%lX",
                  static_cast<unsigned long>(reinterpret_cast<ULONG_PTR>(root) & 0xFFFFFFFFu));
    return buffer;
}

namespace {
unique_hkey OpenForQuery(HKEY root, const std::wstring& subKey) {
    unique_hkey key;
    // A null root, as RegistryRootName::None maps to, skips the registry call.
    if (!root) return key;
    if (::RegOpenKeyExW(root, subKey.c_str(), 0, KEY_QUERY_VALUE, key.put()) != ERROR_SUCCESS)
        key.release();
    return key;
}

unique_hkey CreateForWrite(HKEY root, const std::wstring& subKey) {
    unique_hkey key;
    if (!root) return key;
    if (::RegCreateKeyExW(root, subKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE,
                          nullptr, key.put(), nullptr) != ERROR_SUCCESS)
        key.release();
    return key;
}
}  // namespace

bool ReadRegString(HKEY root, const std::wstring& subKey, const std::wstring& valueName, std::wstring& value) {
    unique_hkey key = OpenForQuery(root, subKey);
    if (!key) return false;
    DWORD type = 0, size = 0;
    // Only REG_SZ is accepted; REG_EXPAND_SZ and every other type count as a failed read.
    if (::RegQueryValueExW(key.get(), valueName.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        type != REG_SZ)
        return false;
    // Room for a terminator the stored value may lack.
    std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 2, L'\0');
    DWORD got = size;
    // Passing the first size keeps the write inside the buffer. A value that grew between the two
    // queries makes this call fail, and the read returns false.
    if (::RegQueryValueExW(key.get(), valueName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()),
                           &got) != ERROR_SUCCESS ||
        type != REG_SZ)
        return false;
    value.assign(buffer.data());  // ends at the first NUL
    return true;
}

bool ReadRegDword(HKEY root, const std::wstring& subKey, const std::wstring& valueName, uint32_t& value) {
    unique_hkey key = OpenForQuery(root, subKey);
    if (!key) return false;
    DWORD type = 0, data = 0, size = sizeof data;
    if (::RegQueryValueExW(key.get(), valueName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&data), &size) !=
            ERROR_SUCCESS ||
        type != REG_DWORD || size != 4)
        return false;
    value = data;
    return true;
}

bool WriteRegDword(HKEY root, const std::wstring& subKey, const std::wstring& valueName, uint32_t value) {
    unique_hkey key = CreateForWrite(root, subKey);
    if (!key) return false;
    DWORD data = value;
    return ::RegSetValueExW(key.get(), valueName.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data),
                            sizeof data) == ERROR_SUCCESS;
}

bool WriteRegString(HKEY root, const std::wstring& subKey, const std::wstring& valueName, const std::wstring& value) {
    unique_hkey key = CreateForWrite(root, subKey);
    if (!key) return false;
    // The byte count includes the terminator, so "ab" is written as 6 bytes.
    DWORD bytes = static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t));
    return ::RegSetValueExW(key.get(), valueName.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                            bytes) == ERROR_SUCCESS;
}

std::wstring ReadRegString(HKEY root, const std::wstring& subKey, const std::wstring& subKey2,
                           const std::wstring& valueName) {
    std::wstring value;
    // A missing value and a stored empty value both come back as empty text.
    if (!ReadRegString(root, JoinRegistryKey(subKey, subKey2), valueName, value)) value.clear();
    return value;
}

uint32_t ReadRegDword(HKEY root, const std::wstring& subKey, const std::wstring& subKey2,
                      const std::wstring& valueName, uint32_t defaultValue) {
    uint32_t value = 0;
    return ReadRegDword(root, JoinRegistryKey(subKey, subKey2), valueName, value) ? value : defaultValue;
}

bool WriteRegDword(HKEY root, const std::wstring& subKey, const std::wstring& subKey2,
                   const std::wstring& valueName, uint32_t value) {
    return WriteRegDword(root, JoinRegistryKey(subKey, subKey2), valueName, value);
}

bool WriteRegString(HKEY root, const std::wstring& subKey, const std::wstring& subKey2,
                    const std::wstring& valueName, const std::wstring& value) {
    return WriteRegString(root, JoinRegistryKey(subKey, subKey2), valueName, value);
}
