// vel_soak - a long-running host of vel_rira.dll that watches its own
// resources.
//
// It loads the library as a product does (LoadLibrary, GetProcAddress) and
// runs, round after round, one of ten cases against the loopback server of
// soak_server.py: three downloads (complete, cut short by the server,
// aborted by the host), three news checks (a new message, which is shown
// and closed again; no message; an invalid reply) and four update checks
// that install nothing (an offered update the host's options ignore, an
// update the user declined earlier, no update, an invalid answer). Every
// case must end with its expected result.
//
// Every SAMPLE rounds it prints the process's handle count, its GDI and
// USER object counts, its private bytes and the bytes and blocks in use in
// its heaps, beside what the system's own leak (Wine's proxy query, see
// MeasureProxyQueryLeak) accounts for. The sample at the end of the warm-up
// is the reference; a later sample above the reference plus its band is a
// leak, and the program fails. Where the system's counters give nothing
// (Wine), the figures are counted here (ChooseSources says how).
//
//   vel_soak --dll PATH --server http://127.0.0.1:PORT --work FOLDER
//            (--rounds N | --minutes M) [--sample N] [--warmup N] [--only TEXT]
//            [--renew CYCLES]
// --only runs only the cases whose name contains TEXT ("download", "news
// new"), to find which one a growing figure comes from. The news checker and
// the update manager live for CYCLES rounds of every case (default 10; 0:
// the whole run), then they are destroyed and made anew.
#include <windows.h>
#include <psapi.h>
#include <wininet.h>
#include <winternl.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#define VINET_API
#include "vel_rira.h"

namespace {

// --- the library's exports ----------------------------------------------------

HMODULE g_library;

FARPROC Need(const char* name) {
    FARPROC proc = ::GetProcAddress(g_library, name);
    if (!proc) {
        std::fprintf(stderr, "vel_soak: vel_rira.dll lacks the export %s\n", name);
        std::exit(2);
    }
    return proc;
}

#define VEL_EXPORTS(X)                                                                          \
    X(vinet_Init) X(vinet_HTTPDownloadCreate) X(vinet_HTTPDownloadDestroy)                      \
    X(vinet_HTTPDownloadSetURL) X(vinet_HTTPDownloadSetDestFile)                                \
    X(vinet_HTTPDownloadSetCallbackWindow) X(vinet_HTTPDownloadStart)                           \
    X(vinet_HTTPDownloadGetResult) X(vinet_HTTPDownloadAbort) X(vinet_InfoCheckCreate)          \
    X(vinet_InfoCheckDestroy) X(vinet_InfoCheckSetChannelID) X(vinet_InfoCheckSetURL)           \
    X(vinet_InfoCheckSetCallbackWindow) X(vinet_InfoCheckSetBaseFolder)                         \
    X(vinet_InfoCheckSetRegistryKey) X(vinet_InfoCheckSetUserRegistryKey)                       \
    X(vinet_InfoCheckSetProduct) X(vinet_InfoCheckSetProductLang)                               \
    X(vinet_InfoCheckSetMinTimeBetweenShows) X(vinet_InfoCheckStart) X(vinet_InfoCheckHasNewInfo) \
    X(vinet_InfoCheckShowInfo) X(vinet_InfoCheckAbort) X(vinet_UpdateManagerCreate)             \
    X(vinet_UpdateManagerDestroy) X(vinet_UpdateManagerSetBaseFolder)                           \
    X(vinet_UpdateManagerSetRegistryKey) X(vinet_UpdateManagerSetUserRegistryKey)               \
    X(vinet_UpdateManagerSetProduct) X(vinet_UpdateManagerSetProductVersion)                    \
    X(vinet_UpdateManagerSetProductLang) X(vinet_UpdateManagerDoModalCheck)

struct Exports {
#define VEL_FIELD(name) decltype(&::name) name;
    VEL_EXPORTS(VEL_FIELD)
#undef VEL_FIELD
};
Exports g_api;

void LoadExports() {
#define VEL_LOAD(name) g_api.name = reinterpret_cast<decltype(&::name)>(reinterpret_cast<void (*)()>(Need(#name)));
    VEL_EXPORTS(VEL_LOAD)
#undef VEL_LOAD
}

// --- settings -------------------------------------------------------------

struct Settings {
    std::wstring dll;
    std::string server;  // http://127.0.0.1:PORT
    std::wstring work;
    long rounds = 0;     // 0: run for `minutes`
    double minutes = 0;
    long sample = 300;
    long warmup = 0;     // default: one sample interval
    std::string only;    // run only the cases whose name contains this
    long renew = 10;     // cycles between new news and update objects; 0: never
};

const char kRegistryKey[] = "Software\\Velmoran\\vel_soak";
const wchar_t kBlockedUpdatesKey[] = L"Software\\Velmoran\\vel_soak\\blockedUpdates";
// HKEY_CURRENT_USER as the 32-bit value the exports take.
const int kCurrentUser = static_cast<int>(0x80000001u);

// The update options of every check here: show no result boxes, never run
// an installer here (no 0x040), never install without asking (no 0x020).
const int kIgnoreUpdates = 0x400;

// A case that takes longer than this has hung: the watchdog ends the run.
const DWORD kStuckMs = 60000;
// How long the host lets a slow download run before it aborts it.
const DWORD kAbortAfterMs = 40;
// How long a shown news message stays open (it paints in this time).
const DWORD kShowMs = 60;
// The complete download's size, as soak_server.py sends it.
const unsigned long long kGoodDownloadBytes = 262144;

// --- resources --------------------------------------------------------------

// Counts the windows of this process: top-level ones, their children and
// message-only windows. Windows are the USER objects the library makes.
struct WindowCount {
    DWORD pid;
    long count;
};

BOOL CALLBACK CountChild(HWND window, LPARAM data) {
    auto* windows = reinterpret_cast<WindowCount*>(data);
    DWORD pid = 0;
    ::GetWindowThreadProcessId(window, &pid);
    if (pid == windows->pid) ++windows->count;
    return TRUE;
}

BOOL CALLBACK CountTopLevel(HWND window, LPARAM data) {
    auto* windows = reinterpret_cast<WindowCount*>(data);
    DWORD pid = 0;
    ::GetWindowThreadProcessId(window, &pid);
    if (pid != windows->pid) return TRUE;
    ++windows->count;
    ::EnumChildWindows(window, CountChild, data);
    return TRUE;
}

long CountOwnWindows() {
    WindowCount windows{::GetCurrentProcessId(), 0};
    ::EnumWindows(CountTopLevel, reinterpret_cast<LPARAM>(&windows));
    for (HWND window = ::FindWindowExW(HWND_MESSAGE, nullptr, nullptr, nullptr); window;
         window = ::FindWindowExW(HWND_MESSAGE, window, nullptr, nullptr)) {
        CountTopLevel(window, reinterpret_cast<LPARAM>(&windows));
    }
    return windows.count;
}

// Where GetGuiResources is not implemented (Wine), the GDI objects are
// counted in the process's GDI handle table, which the PEB points to. Its
// entries are 24 bytes: the object (8), the owner (4), the handle's upper
// half (2; its top bit of the first byte marks stock objects), the type (1,
// 0 for a free entry) and flags (1), a user pointer (8). That layout is Wine's;
// CalibrateGdiTable checks it before any figure is trusted.
const size_t kGdiEntryBytes = 24;
const size_t kGdiEntries = 0x10000;

const unsigned char* GdiTable() {
    using QueryFn = LONG(WINAPI*)(HANDLE, PROCESSINFOCLASS, void*, ULONG, ULONG*);
    const auto query = reinterpret_cast<QueryFn>(reinterpret_cast<void (*)()>(
        ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess")));
    PROCESS_BASIC_INFORMATION basic{};
    if (!query || query(::GetCurrentProcess(), ProcessBasicInformation, &basic, sizeof basic, nullptr) != 0 ||
        !basic.PebBaseAddress)
        return nullptr;
    const size_t offset = sizeof(void*) == 8 ? 0xF8 : 0x94;  // GdiSharedHandleTable
    const unsigned char* table = nullptr;
    std::memcpy(&table, reinterpret_cast<const unsigned char*>(basic.PebBaseAddress) + offset, sizeof table);
    return table;
}

long CountGdiInTable() {
    const unsigned char* table = GdiTable();
    if (!table) return -1;
    long count = 0;
    size_t at = 0;
    const size_t end = kGdiEntries * kGdiEntryBytes;
    while (at < end) {
        // Only committed, readable pages are looked at.
        MEMORY_BASIC_INFORMATION region{};
        if (!::VirtualQuery(table + at, &region, sizeof region)) return -1;
        const size_t regionEnd = static_cast<size_t>(static_cast<const unsigned char*>(region.BaseAddress) +
                                                     region.RegionSize - table);
        const bool readable = region.State == MEM_COMMIT && !(region.Protect & (PAGE_NOACCESS | PAGE_GUARD));
        const size_t stop = regionEnd < end ? regionEnd : end;
        if (readable) {
            for (size_t entry = (at + kGdiEntryBytes - 1) / kGdiEntryBytes; (entry + 1) * kGdiEntryBytes <= stop;
                 ++entry) {
                const unsigned char* e = table + entry * kGdiEntryBytes;
                if (e[14] != 0 && !(e[12] & 0x80)) ++count;
            }
        }
        at = stop;
    }
    return count;
}

bool CalibrateGdiTable() {
    const long before = CountGdiInTable();
    if (before < 0) return false;
    HBRUSH brushes[3];
    for (HBRUSH& brush : brushes) brush = ::CreateSolidBrush(RGB(1, 2, 3));
    const long with = CountGdiInTable();
    for (HBRUSH brush : brushes) ::DeleteObject(brush);
    const long after = CountGdiInTable();
    return with == before + 3 && after == before;
}

// Where GetProcessHandleCount gives nothing (Wine answers 0), the handles
// are counted by asking for each value's flags: a process's handles are
// small multiples of four, and a new one takes the lowest free value, so the
// count ends after a long run of values that are not handles.
long CountHandlesByProbing() {
    const ULONG_PTR kGiveUpAfter = 4096 * 4;
    long count = 0;
    ULONG_PTR last = 0;
    for (ULONG_PTR value = 4; value - last <= kGiveUpAfter; value += 4) {
        DWORD flags = 0;
        if (::GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) {
            ++count;
            last = value;
        }
    }
    return count;
}

// Where the process's memory counters give no private bytes (Wine), they
// are summed from the address space: committed memory private to the
// process, which is what Windows counts as private bytes.
unsigned long long SumPrivateCommitted() {
    unsigned long long sum = 0;
    const unsigned char* at = nullptr;
    MEMORY_BASIC_INFORMATION region{};
    while (::VirtualQuery(at, &region, sizeof region) == sizeof region) {
        if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) sum += region.RegionSize;
        const unsigned char* next = static_cast<const unsigned char*>(region.BaseAddress) + region.RegionSize;
        if (next <= at) break;
        at = next;
    }
    return sum;
}

// The bytes in use in every heap of the process and the number of those
// blocks: when private bytes grow, this tells a leak (more in use) from a
// heap that only keeps more free room.
void SumHeaps(unsigned long long& bytes, long& blocks) {
    bytes = 0;
    blocks = 0;
    std::vector<HANDLE> heaps(64);
    DWORD count = ::GetProcessHeaps(static_cast<DWORD>(heaps.size()), heaps.data());
    if (count > heaps.size()) {
        heaps.resize(count);
        count = ::GetProcessHeaps(count, heaps.data());
    }
    heaps.resize(count < heaps.size() ? count : heaps.size());
    for (HANDLE heap : heaps) {
        if (!::HeapLock(heap)) continue;
        PROCESS_HEAP_ENTRY entry{};
        while (::HeapWalk(heap, &entry)) {
            if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) {
                bytes += entry.cbData;
                ++blocks;
            }
        }
        ::HeapUnlock(heap);
    }
}

// Wine's wininet keeps two heap blocks (512 bytes) for every query of the
// system's proxy settings, which every news and update check makes (a
// download with no proxy of its own too, but the soak's downloads go
// direct). The soak measures what one query keeps, with the call the library
// makes, and takes it off the heap and private figures for each check, so
// that only the library's own growth is judged. On Windows the query keeps
// nothing and nothing is taken off.
struct SystemLeak {
    unsigned long long bytesPerQuery = 0;
    long blocksPerQuery = 0;
};

SystemLeak MeasureProxyQueryLeak() {
    const int kQueries = 64;
    auto query = [] {
        INTERNET_PER_CONN_OPTIONA options[3] = {};
        options[0].dwOption = INTERNET_PER_CONN_PROXY_SERVER;
        options[1].dwOption = INTERNET_PER_CONN_PROXY_BYPASS;
        options[2].dwOption = INTERNET_PER_CONN_FLAGS;
        INTERNET_PER_CONN_OPTION_LISTA list{};
        list.dwSize = sizeof list;
        list.dwOptionCount = 3;
        list.pOptions = options;
        DWORD size = sizeof list;
        if (::InternetQueryOptionA(nullptr, INTERNET_OPTION_PER_CONNECTION_OPTION, &list, &size)) {
            ::GlobalFree(options[0].Value.pszValue);
            ::GlobalFree(options[1].Value.pszValue);
        }
    };
    query();  // whatever the first call sets up is no leak
    unsigned long long before = 0, after = 0;
    long blocksBefore = 0, blocksAfter = 0;
    SumHeaps(before, blocksBefore);
    for (int i = 0; i < kQueries; ++i) query();
    SumHeaps(after, blocksAfter);
    SystemLeak leak;
    if (after > before) leak.bytesPerQuery = (after - before) / kQueries;
    if (blocksAfter > blocksBefore) leak.blocksPerQuery = (blocksAfter - blocksBefore) / kQueries;
    return leak;
}

// Which counters the system answers; the others are counted here.
struct Sources {
    bool handleCount = true;
    bool guiResources = true;
    bool gdiTable = false;
    bool memoryCounters = true;
};
Sources g_sources;

SystemLeak g_systemLeak;
unsigned long long g_proxyQueries;

struct Figures {
    long handles = -1;
    long gdi = -1;
    long user = -1;
    unsigned long long privateBytes = 0;
    unsigned long long heapBytes = 0;
    long heapBlocks = 0;
    unsigned long long systemLeak = 0;  // what the system's proxy queries kept so far
};

unsigned long long PrivateUsage() {
    PROCESS_MEMORY_COUNTERS_EX memory{};
    memory.cb = sizeof memory;
    if (!::GetProcessMemoryInfo(::GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory),
                                sizeof memory))
        return 0;
    return memory.PrivateUsage;
}

Figures Measure() {
    Figures f;
    if (g_sources.handleCount) {
        DWORD handles = 0;
        if (::GetProcessHandleCount(::GetCurrentProcess(), &handles)) f.handles = static_cast<long>(handles);
    } else {
        f.handles = CountHandlesByProbing();
    }
    if (g_sources.guiResources) {
        f.gdi = static_cast<long>(::GetGuiResources(::GetCurrentProcess(), GR_GDIOBJECTS));
        f.user = static_cast<long>(::GetGuiResources(::GetCurrentProcess(), GR_USEROBJECTS));
    } else {
        if (g_sources.gdiTable) f.gdi = CountGdiInTable();
        f.user = CountOwnWindows();
    }
    f.privateBytes = g_sources.memoryCounters ? PrivateUsage() : SumPrivateCommitted();
    SumHeaps(f.heapBytes, f.heapBlocks);
    f.systemLeak = g_systemLeak.bytesPerQuery * g_proxyQueries;
    return f;
}

// Asks each counter of the system once; one that gives nothing (as Wine's
// do) is replaced by a count of our own, and the run says which.
void ChooseSources() {
    DWORD handles = 0;
    g_sources.handleCount = ::GetProcessHandleCount(::GetCurrentProcess(), &handles) && handles != 0;
    g_sources.guiResources = ::GetGuiResources(::GetCurrentProcess(), GR_GDIOBJECTS) != 0;
    g_sources.gdiTable = !g_sources.guiResources && CalibrateGdiTable();
    g_sources.memoryCounters = PrivateUsage() != 0;
    std::printf("handles: %s\n", g_sources.handleCount ? "GetProcessHandleCount"
                                                       : "counted by probing handle values (the system gives 0)");
    std::printf("GDI objects: %s\n", g_sources.guiResources ? "GetGuiResources"
                                     : g_sources.gdiTable   ? "counted in the process's GDI handle table "
                                                              "(GetGuiResources gives 0)"
                                                            : "not available (GetGuiResources gives 0)");
    std::printf("USER objects: %s\n",
                g_sources.guiResources ? "GetGuiResources" : "the process's windows (GetGuiResources gives 0)");
    std::printf("private bytes: %s\n", g_sources.memoryCounters ? "GetProcessMemoryInfo"
                                                                : "committed private memory by VirtualQuery "
                                                                  "(GetProcessMemoryInfo gives 0)");
}

// --- the watchdog -------------------------------------------------------------

volatile LONG g_caseStartedAt;     // GetTickCount of the running case's start
volatile LONG g_caseRunning;
const char* volatile g_caseName = "";
volatile LONG g_round;

DWORD WINAPI Watchdog(void*) {
    for (;;) {
        ::Sleep(1000);
        if (!g_caseRunning) continue;
        if (::GetTickCount() - static_cast<DWORD>(g_caseStartedAt) > kStuckMs) {
            std::printf("FAILED: round %ld (%s) has not ended after %lu s\n", g_round, g_caseName,
                        kStuckMs / 1000ul);
            std::fflush(stdout);
            ::ExitProcess(3);
        }
    }
}

// --- the host's window and message loop ------------------------------------

const UINT kDownloadDone = WM_APP + 1;
const UINT kNewsDone = WM_APP + 2;
HWND g_window;

// Pumps messages until `message` arrives (its wParam is returned) or, with
// message 0, for `ms` milliseconds.
WPARAM PumpUntil(UINT message, DWORD ms) {
    const DWORD start = ::GetTickCount();
    for (;;) {
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (message != 0 && msg.hwnd == g_window && msg.message == message) return msg.wParam;
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
        const DWORD elapsed = ::GetTickCount() - start;
        if (elapsed >= ms) return static_cast<WPARAM>(-1);
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, ms - elapsed, QS_ALLINPUT);
    }
}

// --- the cases ----------------------------------------------------------------

struct Run {
    Settings settings;
    std::wstring downloadPath;
    vinet_InfoCheckHandle news = nullptr;
    vinet_UpdateManagerHandle update = nullptr;
    long failures = 0;
};

void Fail(Run& run, const char* format, ...) {
    ++run.failures;
    std::printf("FAILED: round %ld (%s): ", g_round, g_caseName);
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::printf("\n");
    std::fflush(stdout);
}

unsigned long long FileSize(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return 0;
    return (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// path: /dl/good, /dl/short or /dl/slow; abort: stop it after kAbortAfterMs.
void Download(Run& run, const char* path, int expected, bool abort) {
    vinet_HTTPDownloadHandle download = g_api.vinet_HTTPDownloadCreate();
    if (!download) return Fail(run, "no download object");
    g_api.vinet_HTTPDownloadSetURL(download, (run.settings.server + path).c_str());
    g_api.vinet_HTTPDownloadSetDestFile(download, run.downloadPath.c_str());
    g_api.vinet_HTTPDownloadSetCallbackWindow(download, g_window, kDownloadDone);
    if (!g_api.vinet_HTTPDownloadStart(download)) {
        g_api.vinet_HTTPDownloadDestroy(download);
        return Fail(run, "the download did not start");
    }
    WPARAM done = PumpUntil(kDownloadDone, abort ? kAbortAfterMs : kStuckMs);
    if (abort) {
        if (done != static_cast<WPARAM>(-1)) Fail(run, "the slow download ended before it was aborted");
        g_api.vinet_HTTPDownloadAbort(download);
        done = PumpUntil(kDownloadDone, kStuckMs);  // an aborted download still reports its end
    }
    const int result = g_api.vinet_HTTPDownloadGetResult(download);
    g_api.vinet_HTTPDownloadDestroy(download);
    if (done != static_cast<WPARAM>(expected) || result != expected)
        Fail(run, "end message %ld, result %d, expected %d", static_cast<long>(done), result, expected);
    if (expected == 1 && FileSize(run.downloadPath) != kGoodDownloadBytes)
        Fail(run, "the file holds %llu bytes, not %llu", FileSize(run.downloadPath), kGoodDownloadBytes);
    ::DeleteFileW(run.downloadPath.c_str());
}

// The settings both objects take, each family under its own export names.
template <typename Handle>
struct ContextSetters {
    void(VINET_CALL* baseFolder)(Handle, const wchar_t*);
    void(VINET_CALL* registryKey)(Handle, int, const char*);
    void(VINET_CALL* userRegistryKey)(Handle, int, const char*);
    void(VINET_CALL* productLang)(Handle, const char*);
};

template <typename Handle>
Handle Create(Handle(VINET_CALL* create)(), const ContextSetters<Handle>& set, const Run& run, const char* what) {
    const Handle object = create();
    if (!object) {
        std::fprintf(stderr, "vel_soak: no %s\n", what);
        std::exit(2);
    }
    set.baseFolder(object, run.settings.work.c_str());
    set.registryKey(object, kCurrentUser, kRegistryKey);
    set.userRegistryKey(object, kCurrentUser, kRegistryKey);
    set.productLang(object, "en");
    return object;
}

void SetUpNews(Run& run) {
    run.news = Create(g_api.vinet_InfoCheckCreate,
                      ContextSetters<vinet_InfoCheckHandle>{
                          g_api.vinet_InfoCheckSetBaseFolder, g_api.vinet_InfoCheckSetRegistryKey,
                          g_api.vinet_InfoCheckSetUserRegistryKey, g_api.vinet_InfoCheckSetProductLang},
                      run, "news checker");
    g_api.vinet_InfoCheckSetProduct(run.news, "soak");
    g_api.vinet_InfoCheckSetMinTimeBetweenShows(run.news, -1);
    g_api.vinet_InfoCheckSetChannelID(run.news, "soak");
    g_api.vinet_InfoCheckSetCallbackWindow(run.news, g_window, kNewsDone);
}

// path: /news/new (a new message: shown for a moment, then closed),
// /news/none or /news/invalid.
void News(Run& run, const char* path, int expected) {
    g_api.vinet_InfoCheckSetURL(run.news, (run.settings.server + path).c_str());
    if (!g_api.vinet_InfoCheckStart(run.news)) return Fail(run, "the news check did not start");
    const WPARAM done = PumpUntil(kNewsDone, kStuckMs);
    const int result = g_api.vinet_InfoCheckHasNewInfo(run.news);
    if (done != static_cast<WPARAM>(expected) || result != expected)
        Fail(run, "end message %ld, new info %d, expected %d", static_cast<long>(done), result, expected);
    if (result == 1) {
        if (!g_api.vinet_InfoCheckShowInfo(run.news)) Fail(run, "the message was not shown");
        PumpUntil(0, kShowMs);
    }
    g_api.vinet_InfoCheckAbort(run.news);  // closes the message window
    PumpUntil(0, 0);
}

void SetUpUpdate(Run& run) {
    run.update = Create(g_api.vinet_UpdateManagerCreate,
                        ContextSetters<vinet_UpdateManagerHandle>{
                            g_api.vinet_UpdateManagerSetBaseFolder, g_api.vinet_UpdateManagerSetRegistryKey,
                            g_api.vinet_UpdateManagerSetUserRegistryKey, g_api.vinet_UpdateManagerSetProductLang},
                        run, "update manager");
    g_api.vinet_UpdateManagerSetProductVersion(run.update, "1.0");
}

// product: soak-offered, soak-declined, soak-none or soak-invalid; the
// server answers by product.
void Update(Run& run, const char* product, int options, int expected) {
    g_api.vinet_UpdateManagerSetProduct(run.update, product);
    const int result = g_api.vinet_UpdateManagerDoModalCheck(run.update, nullptr, options);
    if (result != expected) Fail(run, "result %d, expected %d", result, expected);
    PumpUntil(0, 0);
}

struct Case {
    const char* name;
    void (*run)(Run&);
    bool queriesSystemProxy;  // a news or update check
};

const Case kCases[] = {
    {"download complete", [](Run& r) { Download(r, "/dl/good", 1, false); }, false},
    {"news new", [](Run& r) { News(r, "/news/new", 1); }, true},
    {"update offered", [](Run& r) { Update(r, "soak-offered", kIgnoreUpdates, 0); }, true},
    {"download cut short", [](Run& r) { Download(r, "/dl/short", 0, false); }, false},
    {"news none", [](Run& r) { News(r, "/news/none", 0); }, true},
    {"update declined", [](Run& r) { Update(r, "soak-declined", 0, 0); }, true},
    {"download aborted", [](Run& r) { Download(r, "/dl/slow", 0, true); }, false},
    {"news invalid", [](Run& r) { News(r, "/news/invalid", 0); }, true},
    {"update invalid", [](Run& r) { Update(r, "soak-invalid", 0, -2); }, true},
    {"update none", [](Run& r) { Update(r, "soak-none", 0, -1); }, true},
};

// --- bands ------------------------------------------------------------------

// How far a figure may rise above the reference taken after the warm-up.
// The library holds nothing between two rounds beyond the two long-lived
// objects, so every figure comes back to where it was; in runs of tens of
// thousands of rounds the counts stay exactly flat after the warm-up and the
// heap flat to the byte once the system's leak is taken off. The bands leave
// room only for what the system may hold a while (a thread of its pool and
// its handles, a cached font or brush, a page the heap keeps for reuse). A
// leak of one object or 64 bytes in every round leaves them within a few
// thousand rounds, so even the short form catches it.
const long kHandleBand = 16;
const long kGdiBand = 8;
const long kUserBand = 4;
const unsigned long long kPrivateBand = 8ull << 20;
// The heap's bytes in use: the sharpest figure. What the library allocates
// for a round is freed by its end; the band leaves room for caches of the
// system's that fill once (fonts, the resolver, the window classes).
const unsigned long long kHeapBand = 256ull << 10;

void PrintHeader() {
    std::printf("%8s %8s %8s %6s %6s %12s %12s %8s %10s\n", "round", "minutes", "handles", "GDI", "USER",
                "private", "heap used", "blocks", "sys leak");
}

void PrintRow(long round, double minutes, const Figures& f) {
    std::printf("%8ld %8.1f %8ld %6ld %6ld %12llu %12llu %8ld %10llu\n", round, minutes, f.handles, f.gdi, f.user,
                f.privateBytes, f.heapBytes, f.heapBlocks, f.systemLeak);
    std::fflush(stdout);
}

// Returns the number of figures outside their band.
int CheckBands(const Figures& reference, const Figures& now, long round) {
    int outside = 0;
    auto check = [&](const char* what, long ref, long value, long band) {
        if (ref < 0 || value < 0) return;
        if (value > ref + band) {
            std::printf("FAILED: at round %ld %s is %ld, more than %ld above the %ld after the warm-up\n", round,
                        what, value, band, ref);
            ++outside;
        }
    };
    check("the handle count", reference.handles, now.handles, kHandleBand);
    check("the GDI object count", reference.gdi, now.gdi, kGdiBand);
    check("the USER object count", reference.user, now.user, kUserBand);
    // Private bytes and the heap without what the system's proxy queries kept.
    auto checkBytes = [&](const char* what, unsigned long long ref, unsigned long long value,
                          unsigned long long band) {
        const unsigned long long own = value - std::min(value, now.systemLeak - reference.systemLeak);
        if (own > ref + band) {
            std::printf("FAILED: at round %ld %s are %llu (the system's leak taken off), more than %llu above the "
                        "%llu after the warm-up\n",
                        round, what, own, band, ref);
            ++outside;
        }
    };
    checkBytes("private bytes", reference.privateBytes, now.privateBytes, kPrivateBand);
    checkBytes("the heap's bytes in use", reference.heapBytes, now.heapBytes, kHeapBand);
    std::fflush(stdout);
    return outside;
}

// --- set-up -------------------------------------------------------------------

std::wstring Wide(const char* text) {
    const int n = ::MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    std::wstring out(n > 0 ? n : 1, L'\0');
    if (n > 0) ::MultiByteToWideChar(CP_ACP, 0, text, -1, &out[0], n);
    out.resize(out.size() - 1);
    return out;
}

void Usage() {
    std::fprintf(stderr,
                 "usage: vel_soak --dll PATH --server http://127.0.0.1:PORT --work FOLDER\n"
                 "                (--rounds N | --minutes M) [--sample N] [--warmup N] [--only TEXT]\n"
                 "                [--renew CYCLES]\n");
    std::exit(2);
}

Settings ReadArguments(int argc, char** argv) {
    Settings s;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (i + 1 >= argc) Usage();
        const char* value = argv[++i];
        char* end = nullptr;
        if (name == "--dll") {
            s.dll = Wide(value);
        } else if (name == "--server") {
            s.server = value;
        } else if (name == "--work") {
            s.work = Wide(value);
        } else if (name == "--rounds") {
            s.rounds = std::strtol(value, &end, 10);
            if (*end || s.rounds < 1) Usage();
        } else if (name == "--minutes") {
            s.minutes = std::strtod(value, &end);
            if (*end || !(s.minutes > 0)) Usage();
        } else if (name == "--sample") {
            s.sample = std::strtol(value, &end, 10);
            if (*end || s.sample < 1) Usage();
        } else if (name == "--renew") {
            s.renew = std::strtol(value, &end, 10);
            if (*end || s.renew < 0) Usage();
        } else if (name == "--only") {
            s.only = value;
        } else if (name == "--warmup") {
            s.warmup = std::strtol(value, &end, 10);
            if (*end || s.warmup < 1) Usage();
        } else {
            Usage();
        }
    }
    if (s.dll.empty() || s.server.empty() || s.work.empty() || (s.rounds == 0) == (s.minutes == 0)) Usage();
    if (s.warmup == 0) s.warmup = s.sample;
    return s;
}

// The declined update: blocked as "Do not update" leaves it (the component
// name is empty, so the value is "-" and the update's id).
void DeclineUpdate() {
    const DWORD one = 1;
    ::RegSetKeyValueW(HKEY_CURRENT_USER, kBlockedUpdatesKey, L"-soak-declined", REG_DWORD, &one, sizeof one);
}

}  // namespace

int main(int argc, char** argv) {
    Run run;
    run.settings = ReadArguments(argc, argv);
    run.downloadPath = run.settings.work + L"\\download.bin";
    ::RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Velmoran\\vel_soak");
    DeclineUpdate();

    g_library = ::LoadLibraryW(run.settings.dll.c_str());
    if (!g_library) {
        std::fprintf(stderr, "vel_soak: cannot load %ls (error %lu)\n", run.settings.dll.c_str(), ::GetLastError());
        return 2;
    }
    LoadExports();
    g_api.vinet_Init();
    g_window = ::CreateWindowExW(0, L"STATIC", L"vel_soak", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    if (!g_window) {
        std::fprintf(stderr, "vel_soak: cannot create the message window\n");
        return 2;
    }
    ChooseSources();
    g_systemLeak = MeasureProxyQueryLeak();
    std::printf("the system's proxy query keeps %llu bytes in %ld heap blocks; taken off for each news and "
                "update check\n",
                g_systemLeak.bytesPerQuery, g_systemLeak.blocksPerQuery);
    ::CreateThread(nullptr, 0, Watchdog, nullptr, 0, nullptr);

    SetUpNews(run);
    SetUpUpdate(run);

    const DWORD start = ::GetTickCount();
    const double limitMs = run.settings.minutes * 60000.0;
    Figures reference;
    bool haveReference = false;
    int outside = 0;
    Figures first = Measure();
    PrintHeader();
    PrintRow(0, 0.0, first);
    std::vector<const Case*> cases;
    for (const Case& c : kCases)
        if (std::strstr(c.name, run.settings.only.c_str())) cases.push_back(&c);
    if (cases.empty()) Usage();
    const long caseCount = static_cast<long>(cases.size());
    long round = 0;
    for (;;) {
        const double elapsedMs = ::GetTickCount() - start;
        if (run.settings.rounds ? round >= run.settings.rounds : elapsedMs >= limitMs) break;
        const Case& c = *cases[round % caseCount];
        if (round > 0 && run.settings.renew > 0 && round % (caseCount * run.settings.renew) == 0) {
            g_api.vinet_InfoCheckDestroy(run.news);
            g_api.vinet_UpdateManagerDestroy(run.update);
            SetUpNews(run);
            SetUpUpdate(run);
        }
        g_round = round + 1;
        g_caseName = c.name;
        g_caseStartedAt = static_cast<LONG>(::GetTickCount());
        g_caseRunning = 1;
        c.run(run);
        g_caseRunning = 0;
        if (c.queriesSystemProxy) ++g_proxyQueries;
        ++round;
        if (round % run.settings.sample == 0) {
            const Figures now = Measure();
            PrintRow(round, (::GetTickCount() - start) / 60000.0, now);
            if (round == run.settings.warmup || (!haveReference && round > run.settings.warmup)) {
                reference = now;
                haveReference = true;
            } else if (haveReference) {
                outside += CheckBands(reference, now, round);
            }
        }
    }
    const Figures last = Measure();
    const double minutes = (::GetTickCount() - start) / 60000.0;
    if (round % run.settings.sample != 0) PrintRow(round, minutes, last);
    if (haveReference && round % run.settings.sample != 0) outside += CheckBands(reference, last, round);

    g_api.vinet_InfoCheckDestroy(run.news);
    g_api.vinet_UpdateManagerDestroy(run.update);
    ::DestroyWindow(g_window);
    ::FreeLibrary(g_library);

    std::printf("%ld rounds in %.1f minutes (%.0f rounds a minute); %ld wrong results; ", round, minutes,
                minutes > 0 ? round / minutes : 0.0, run.failures);
    if (!haveReference) {
        std::printf("too few rounds for a sample after the warm-up of %ld\n", run.settings.warmup);
        return 1;
    }
    std::printf("bands above the warm-up (round %ld): handles +%ld, GDI +%ld, USER +%ld, private +%llu MiB, "
                "heap +%llu KiB: %s\n",
                run.settings.warmup, kHandleBand, kGdiBand, kUserBand, kPrivateBand >> 20, kHeapBand >> 10,
                outside ? "LEFT" : "held");
    return run.failures == 0 && outside == 0 ? 0 : 1;
}
