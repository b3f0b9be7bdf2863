// Registry values. Every operation opens and closes its key itself; reads
// open with query access only and never create a key, writes create it.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "frame/paths.h"

HKEY RootKeyHandle(RegistryRootName root);
// "HKEY_LOCAL_MACHINE", "HKEY_CURRENT_USER", else the value in "%X".
std::string RootKeyName(HKEY root);
// Widens a root key passed across the interface as a 32-bit value.
inline HKEY RootKeyFromInt(int value) { return reinterpret_cast<HKEY>(static_cast<LONG_PTR>(static_cast<LONG>(value))); }

bool ReadRegString(HKEY root, const std::wstring& subKey, const std::wstring& valueName, std::wstring& value);
bool ReadRegDword(HKEY root, const std::wstring& subKey, const std::wstring& valueName, uint32_t& value);
bool WriteRegDword(HKEY root, const std::wstring& subKey, const std::wstring& valueName, uint32_t value);
bool WriteRegString(HKEY root, const std::wstring& subKey, const std::wstring& valueName, const std::wstring& value);

// Forms with a second sub-key joined to the first. A failed string read
// gives an empty text, a failed DWORD read the caller's default.
std::wstring ReadRegString(HKEY root, const std::wstring& subKey, const std::wstring& subKey2,
                           const std::wstring& valueName);
uint32_t ReadRegDword(HKEY root, const std::wstring& subKey, const std::wstring& subKey2,
                      const std::wstring& valueName, uint32_t defaultValue);
bool WriteRegDword(HKEY root, const std::wstring& subKey, const std::wstring& subKey2,
                   const std::wstring& valueName, uint32_t value);
bool WriteRegString(HKEY root, const std::wstring& subKey, const std::wstring& subKey2,
                    const std::wstring& valueName, const std::wstring& value);
