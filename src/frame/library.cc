/*
 * Locates the library's module file and folder through the module APIs and reports the Windows
 * platform family.
 */
#include "frame/library.h"

#include <vector>

#include "frame/paths.h"

HMODULE LibraryModule() { return ::GetModuleHandleA("vel_rira.dll"); }

std::wstring ModuleFilePath(const char* moduleName) {
    HMODULE module = ::GetModuleHandleA(moduleName);
    if (!module) return std::wstring();
    std::vector<wchar_t> buffer(2000, L'\0');
    DWORD n = ::GetModuleFileNameW(module, buffer.data(), static_cast<DWORD>(buffer.size()));
    // GetModuleFileNameW returns the buffer size when the path is cut short, so n of 2000 counts
    // as failure.
    if (n == 0 || n >= buffer.size()) return std::wstring();
    return std::wstring(buffer.data(), n);
}

bool IsWindowsNT() {
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#endif
    if (!::GetVersionExW(&info)) return false;
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
    return info.dwPlatformId == VER_PLATFORM_WIN32_NT;
}

std::wstring OwnModuleFolder() {
    HMODULE module = nullptr;
    // Looks the module up by the address of this very function, so it finds the module holding
    // this code under any name; the reference count is left unchanged, so nothing must be
    // released.
    if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                              reinterpret_cast<LPCWSTR>(&OwnModuleFolder), &module)) {
        return std::wstring();
    }
    wchar_t path[2048] = {};
    const DWORD n = ::GetModuleFileNameW(module, path, ARRAYSIZE(path));
    if (n == 0 || n >= ARRAYSIZE(path)) return std::wstring();
    return FolderOfPath(std::wstring(path, n));
}
