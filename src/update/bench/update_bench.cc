// Installer download benchmark: one modal update check through the exports
// of vel_rira.dll, whose answer offers an installer that is downloaded,
// hashed as it arrives, checked and run here (options 0x060). Prints the
// time from the check's start to the installer's end and the throughput
// for the installer's size. Run by run.sh, which serves the answer.
//   update_bench.exe INSTALLER-BYTES
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "vel_rira.h"

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const double bytes = std::strtod(argv[1], nullptr);
    HMODULE library = ::LoadLibraryA("vel_rira.dll");
    if (!library) return 2;
    auto init = reinterpret_cast<int(VINET_CALL*)(void)>(::GetProcAddress(library, "vinet_Init"));
    auto create = reinterpret_cast<vinet_UpdateManagerHandle(VINET_CALL*)(void)>(
        ::GetProcAddress(library, "vinet_UpdateManagerCreate"));
    auto destroy = reinterpret_cast<void(VINET_CALL*)(vinet_UpdateManagerHandle)>(
        ::GetProcAddress(library, "vinet_UpdateManagerDestroy"));
    auto setKey = reinterpret_cast<void(VINET_CALL*)(vinet_UpdateManagerHandle, int, const char*)>(
        ::GetProcAddress(library, "vinet_UpdateManagerSetRegistryKey"));
    auto setBase = reinterpret_cast<void(VINET_CALL*)(vinet_UpdateManagerHandle, const wchar_t*)>(
        ::GetProcAddress(library, "vinet_UpdateManagerSetBaseFolder"));
    auto check = reinterpret_cast<int(VINET_CALL*)(vinet_UpdateManagerHandle, vinet_HWND, int)>(
        ::GetProcAddress(library, "vinet_UpdateManagerDoModalCheck"));
    auto exitCode = reinterpret_cast<int(VINET_CALL*)(vinet_UpdateManagerHandle)>(
        ::GetProcAddress(library, "vinet_UpdateManagerGetUpdateInstallerExitCode"));
    if (!init || !create || !destroy || !setKey || !setBase || !check || !exitCode) return 2;
    init();
    wchar_t folder[MAX_PATH] = {};
    ::GetCurrentDirectoryW(MAX_PATH, folder);
    vinet_UpdateManagerHandle manager = create();
    setKey(manager, static_cast<int>(reinterpret_cast<LONG_PTR>(HKEY_CURRENT_USER)), "Software\\Velmoran\\update_bench");
    setBase(manager, folder);
    LARGE_INTEGER frequency, start, end;
    ::QueryPerformanceFrequency(&frequency);
    ::QueryPerformanceCounter(&start);
    const int result = check(manager, nullptr, 0x060);
    ::QueryPerformanceCounter(&end);
    const double seconds = static_cast<double>(end.QuadPart - start.QuadPart) / frequency.QuadPart;
    std::printf("vel_rira: %.1f MiB in %.3f s = %.1f MiB/s (result %d, installer exit code %d)\n",
                bytes / 1048576, seconds, bytes / 1048576 / seconds, result, exitCode(manager));
    std::fflush(stdout);
    destroy(manager);
    return result == 1 ? 0 : 1;
}
