// Channel-check latency: the time from vinet_InfoCheckStart to the
// completion message, through the exports of the vel_rira.dll beside this
// program (whose vel_rira.ini points the link-target base at the server).
//   news_bench ROUNDS [--direct]
// Prints the median, minimum and maximum in milliseconds; run.sh compares
// them with curl fetching the same address. With --direct the application
// sets "no proxy" itself (vinet_InfoCheckSetProxy with an empty host), which
// skips the lookup of the system's proxy settings that every check makes
// otherwise.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "vel_rira.h"

namespace {
constexpr UINT kDone = WM_APP + 3;

template <typename F>
F Take(HMODULE module, const char* name) {
    auto f = reinterpret_cast<F>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
    if (!f) {
        std::fprintf(stderr, "news_bench: missing %s\n", name);
        std::exit(2);
    }
    return f;
}
}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 50;
    const bool direct = argc > 2 && std::string(argv[2]) == "--direct";
    HMODULE library = ::LoadLibraryA("vel_rira.dll");
    if (!library || rounds <= 0) {
        std::fprintf(stderr, "usage: news_bench ROUNDS (with vel_rira.dll beside it)\n");
        return 2;
    }
    using H = vinet_InfoCheckHandle;
    Take<int(VINET_CALL*)()>(library, "vinet_Init")();
    auto create = Take<H(VINET_CALL*)()>(library, "vinet_InfoCheckCreate");
    auto destroy = Take<void(VINET_CALL*)(H)>(library, "vinet_InfoCheckDestroy");
    auto setChannel = Take<void(VINET_CALL*)(H, const char*)>(library, "vinet_InfoCheckSetChannelID");
    auto setKey = Take<void(VINET_CALL*)(H, int, const char*)>(library, "vinet_InfoCheckSetRegistryKey");
    auto setCallback = Take<void(VINET_CALL*)(H, vinet_HWND, unsigned)>(library, "vinet_InfoCheckSetCallbackWindow");
    auto start = Take<int(VINET_CALL*)(H)>(library, "vinet_InfoCheckStart");
    auto hasNewInfo = Take<int(VINET_CALL*)(H)>(library, "vinet_InfoCheckHasNewInfo");
    auto setProxy = Take<void(VINET_CALL*)(H, const char*, int, int)>(library, "vinet_InfoCheckSetProxy");

    HWND window = ::CreateWindowExA(0, "STATIC", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    H checker = create();
    setKey(checker, static_cast<int>(reinterpret_cast<LONG_PTR>(HKEY_CURRENT_USER)), "Software\\Velmoran\\news_bench");
    setChannel(checker, "bench");
    setCallback(checker, window, kDone);
    if (direct) setProxy(checker, "", 0, 0);

    LARGE_INTEGER frequency;
    ::QueryPerformanceFrequency(&frequency);
    std::vector<double> times;
    int newInfo = 0;
    for (int round = 0; round < rounds; ++round) {
        LARGE_INTEGER begin, end;
        ::QueryPerformanceCounter(&begin);
        if (!start(checker)) {
            std::fprintf(stderr, "news_bench: the check did not start\n");
            return 1;
        }
        bool done = false;
        while (!done) {
            MSG message;
            if (::GetMessageA(&message, nullptr, 0, 0) <= 0) return 1;
            if (message.message == kDone) {
                ::QueryPerformanceCounter(&end);
                done = true;
            } else {
                ::DispatchMessageA(&message);
            }
        }
        newInfo += hasNewInfo(checker) == 1;
        times.push_back(1000.0 * static_cast<double>(end.QuadPart - begin.QuadPart) /
                        static_cast<double>(frequency.QuadPart));
    }
    destroy(checker);
    ::DestroyWindow(window);
    ::RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Velmoran\\news_bench");

    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    std::printf("vel_rira check (%s): %d rounds, %d with a new message; median %.2f ms, min %.2f ms, max %.2f ms\n",
                direct ? "proxy set by the application" : "system proxy looked up", rounds, newInfo,
                sorted[sorted.size() / 2], sorted.front(), sorted.back());
    return 0;
}
