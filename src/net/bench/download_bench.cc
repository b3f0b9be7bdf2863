// Download throughput of vel_rira.dll: fetches one URL with the HTTPDownload
// exports (LoadLibrary/GetProcAddress, as a host does) and prints the time,
// the throughput and the peak working set of the process. Prints figures
// only; it never fails on speed.
//   net_download_bench URL FILE [REPEAT]
#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#define VINET_API
#include "vel_rira.h"

namespace {

// Looks up an export and exits with status 2 when it is absent, so no later call goes through a
// null pointer.
template <typename F>
F Need(HMODULE module, const char* name) {
    auto proc = reinterpret_cast<F>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
    if (!proc) {
        std::fprintf(stderr, "net_download_bench: missing export %s\n", name);
        std::exit(2);
    }
    return proc;
}

double PeakWorkingSetMiB() {
    // Zero-initialized, so a failed query reports 0 MiB instead of leftover values.
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    ::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters);
    return counters.PeakWorkingSetSize / (1024.0 * 1024.0);
}

unsigned long long FileSize(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    // Returns 0 when the file's attributes cannot be read, for example when the download wrote
    // nothing.
    if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return 0;
    // Joins the high and low 32-bit halves into one 64-bit size.
    return (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: net_download_bench URL FILE [REPEAT]\n");
        return 2;
    }
    // atoi yields 0 for text that is not a number, which means no runs and exit status 0.
    const int repeat = argc > 3 ? std::atoi(argv[3]) : 1;
    HMODULE module = ::LoadLibraryA("vel_rira.dll");
    if (!module) {
        std::fprintf(stderr, "net_download_bench: cannot load vel_rira.dll\n");
        return 2;
    }
    using Query = int(VINET_CALL*)(vinet_HTTPDownloadHandle);
    // Init is called once, before any download handle is created.
    Need<int(VINET_CALL*)(void)>(module, "vinet_Init")();
    auto create = Need<vinet_HTTPDownloadHandle(VINET_CALL*)(void)>(module, "vinet_HTTPDownloadCreate");
    auto destroy = Need<void(VINET_CALL*)(vinet_HTTPDownloadHandle)>(module, "vinet_HTTPDownloadDestroy");
    auto setURL = Need<void(VINET_CALL*)(vinet_HTTPDownloadHandle, const char*)>(module, "vinet_HTTPDownloadSetURL");
    auto setDest = Need<void(VINET_CALL*)(vinet_HTTPDownloadHandle, const wchar_t*)>(
        module, "vinet_HTTPDownloadSetDestFile");
    auto start = Need<Query>(module, "vinet_HTTPDownloadStart");
    auto hasFinished = Need<Query>(module, "vinet_HTTPDownloadHasFinished");
    auto getResult = Need<Query>(module, "vinet_HTTPDownloadGetResult");

    wchar_t path[MAX_PATH];
    ::MultiByteToWideChar(CP_ACP, 0, argv[2], -1, path, MAX_PATH);
    int status = 0;
    for (int run = 0; run < repeat; ++run) {
        vinet_HTTPDownloadHandle download = create();
        setURL(download, argv[1]);
        setDest(download, path);
        LARGE_INTEGER frequency, began, ended;
        ::QueryPerformanceFrequency(&frequency);
        ::QueryPerformanceCounter(&began);
        if (!start(download)) {
            std::fprintf(stderr, "net_download_bench: cannot start\n");
            // A download that cannot start ends the whole program with status 1, skipping any
            // remaining runs.
            return 1;
        }
        while (!hasFinished(download)) ::Sleep(5);
        ::QueryPerformanceCounter(&ended);
        const int result = getResult(download);
        destroy(download);
        const double seconds = double(ended.QuadPart - began.QuadPart) / double(frequency.QuadPart);
        // The size comes from the destination file after the download, so it counts what was
        // written, not what was announced.
        const double mib = FileSize(path) / (1024.0 * 1024.0);
        std::printf("vel_rira: %.1f MiB in %.3f s = %.1f MiB/s, result %d, peak working set %.1f MiB\n",
                    mib, seconds, mib / seconds, result, PeakWorkingSetMiB());
        // Any run whose result is not 1 makes the exit status 1, but the remaining runs still go
        // on.
        if (result != 1) status = 1;
    }
    ::FreeLibrary(module);
    return status;
}
