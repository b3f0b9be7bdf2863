// msvc_probe - linked by an MSVC-style linker (lld-link) through the
// package's vel_rira.lib, compiled for the MSVC ABI from the package's
// header: on x86 the calls name the stdcall symbols (_vinet_Init@0) that
// the import library must map to the DLL's plain names. No C runtime: the
// test machine has none for this ABI. Exits 0 when every call answered as
// expected, else the number of the first check that failed.
#include "vel_rira.h"

extern "C" __declspec(dllimport) void __stdcall ExitProcess(unsigned int code);
extern "C" __declspec(dllimport) void __stdcall CoTaskMemFree(void* block);

static bool SameText(const char* a, const char* b) {
    if (!a) {
        return false;
    }
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

static bool Contains(const char* text, const char* part) {
    if (!text) {
        return false;
    }
    for (; *text; ++text) {
        const char* t = text;
        const char* p = part;
        while (*p && *t == *p) {
            ++t;
            ++p;
        }
        if (!*p) {
            return true;
        }
    }
    return false;
}

extern "C" void __cdecl probe_main() {
    unsigned int failed = 0;
    if (vinet_Init() != 1) {
        failed = 1;
    }
    char* code = vinet_LCIDToLangID(0x0407);
    if (!failed && !SameText(code, "de-de")) {
        failed = 2;
    }
    CoTaskMemFree(code);
    // Six arguments: on x86 the callee pops 24 bytes, which only holds
    // when the declaration and the DLL agree on the convention.
    char* url = vinet_MakeLinkTargetURL("buy", "probe", "2.0", "pro", "de-de", "x=1");
    if (!failed && !Contains(url, "target=buy&product=probe&version=2.0&edition=pro&lang=de-de&")) {
        failed = 3;
    }
    if (!failed && !Contains(url, "&x=1")) {
        failed = 4;
    }
    CoTaskMemFree(url);
    vinet_HTTPDownloadHandle download = vinet_HTTPDownloadCreate();
    if (!failed && (!download || vinet_HTTPDownloadGetResult(download) != 0)) {
        failed = 5;
    }
    vinet_HTTPDownloadDestroy(download);
    ExitProcess(failed);
}
