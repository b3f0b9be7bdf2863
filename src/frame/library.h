// The loaded library module and process-wide start-up.
#pragma once

#include <windows.h>

#include <string>

// vel_rira.dll as loaded, or null when it is not loaded under that name.
HMODULE LibraryModule();

// Full path of the module loaded under `moduleName` (up to 2000
// characters), or empty when no such module is loaded.
std::wstring ModuleFilePath(const char* moduleName);

// The folder of the module this code is part of: vel_rira.dll in a host,
// the program itself where the library is linked in statically. Empty when
// the system cannot say.
std::wstring OwnModuleFolder();

// True when the system reports the NT platform.
bool IsWindowsNT();
