// Installer download benchmark: one modal update check through the exports
// of vel_rira.dll, whose answer offers an installer that is downloaded,
// hashed as it arrives, checked and run here (options 0x060). Prints the
// time from the check's start to the installer's end and the throughput
// for the installer's size. Run by run.sh, which serves the answer.
//   update_bench.exe INSTALLER-BYTES
//   update_bench.exe --hash FILE     the system's SHA-1 and SHA-256 rates over
//                                    the file's bytes, held in memory
#include <windows.h>
#include <bcrypt.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "vel_rira.h"

namespace {

double Seconds(const LARGE_INTEGER& start) {
    LARGE_INTEGER now, frequency;
    ::QueryPerformanceCounter(&now);
    ::QueryPerformanceFrequency(&frequency);
    return static_cast<double>(now.QuadPart - start.QuadPart) / frequency.QuadPart;
}

// Hashes the bytes in 1 MiB pieces, as the download hands them over, and
// prints the rate; the best of three runs.
int HashRates(const char* path) {
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return 2;
    std::vector<unsigned char> bytes;
    unsigned char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(f);
    const double mib = bytes.size() / 1048576.0;
    for (LPCWSTR algorithm : {BCRYPT_SHA1_ALGORITHM, BCRYPT_SHA256_ALGORITHM}) {
        double best = 1e9;
        for (int run = 0; run < 3; ++run) {
            BCRYPT_ALG_HANDLE provider = nullptr;
            BCRYPT_HASH_HANDLE hash = nullptr;
            unsigned char digest[32];
            LARGE_INTEGER start;
            ::QueryPerformanceCounter(&start);
            ::BCryptOpenAlgorithmProvider(&provider, algorithm, nullptr, 0);
            ::BCryptCreateHash(provider, &hash, nullptr, 0, nullptr, 0, 0);
            for (size_t at = 0; at < bytes.size(); at += 1 << 20) {
                const size_t piece = bytes.size() - at < (1u << 20) ? bytes.size() - at : (1u << 20);
                ::BCryptHashData(hash, bytes.data() + at, static_cast<ULONG>(piece), 0);
            }
            ::BCryptFinishHash(hash, digest, algorithm == BCRYPT_SHA1_ALGORITHM ? 20 : 32, 0);
            ::BCryptDestroyHash(hash);
            ::BCryptCloseAlgorithmProvider(provider, 0);
            const double seconds = Seconds(start);
            if (seconds < best) best = seconds;
        }
        std::printf("%s %.1f\n", algorithm == BCRYPT_SHA1_ALGORITHM ? "sha1" : "sha256", mib / best);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    if (argc == 3 && std::strcmp(argv[1], "--hash") == 0) return HashRates(argv[2]);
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
