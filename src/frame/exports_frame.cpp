// Start-up, the language-code export and the nine setters that the news and
// update families share (each exported under both family names).
#include <winsock2.h>
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>

#include <cstring>

#define VEL_RIRA_BUILDING
#include "vel_rira.h"

#include "frame/export_guard.h"
#include "frame/product_context.h"
#include "frame/registry.h"
#include "frame/service_base.h"
#include "frame/text_convert.h"

namespace {
// Copies the text with its closing NUL into memory from CoTaskMemAlloc, which the receiver frees
// with CoTaskMemFree; null when the allocation fails, and an empty string still takes one byte.
char* CoTaskCopy(const std::string& text) {
    char* copy = static_cast<char*>(::CoTaskMemAlloc(text.size() + 1));
    if (copy) std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

// Turns an exported handle back into the ServiceBase it stands for; a handle passed to any setter
// below must be such an object.
ServiceBase* Base(void* handle) { return static_cast<ServiceBase*>(handle); }
}  // namespace

extern "C" {

// Starts Windows Sockets and the common controls for the process and returns 1 in every case, so a
// caller cannot learn from it whether either start-up worked.
VINET_API int VINET_CALL vinet_Init(void) {
    WSADATA data;
    ::WSAStartup(0x0002, &data);  // Windows Sockets 2.0; the outcome is not reported
    ::InitCommonControls();
    return 1;
}

// The language code is narrowed and handed over as a CoTaskCopy, so the caller owns and frees the
// returned memory.
VINET_API char* VINET_CALL vinet_LCIDToLangID(vinet_LCID lcid) {
    return Guarded<char*>(nullptr, [&] {
        return CoTaskCopy(ToNarrow(LanguageCodeFromLcid(static_cast<LCID>(lcid))));
    });
}

VINET_API void VINET_CALL vinet_InfoCheckSetBaseFolder(vinet_InfoCheckHandle h, const wchar_t* folder) {
    GuardedVoid([&] { Base(h)->context().SetBaseFolder(folder); });
}

VINET_API void VINET_CALL vinet_InfoCheckSetRegistryKey(vinet_InfoCheckHandle h, int root, const char* subKey) {
    // The root arrives as a plain int and is mapped by RootKeyFromInt; the narrow subKey is
    // widened before it reaches the context, with "app" as the third argument.
    GuardedVoid([&] { Base(h)->context().SetRegistryKey(RootKeyFromInt(root), ToWide(subKey), "app"); });
}

VINET_API void VINET_CALL vinet_InfoCheckSetUserRegistryKey(vinet_InfoCheckHandle h, int root, const char* subKey) {
    GuardedVoid([&] { Base(h)->context().SetUserRegistryKey(RootKeyFromInt(root), ToWide(subKey), "app"); });
}

VINET_API void VINET_CALL vinet_InfoCheckSetProduct(vinet_InfoCheckHandle h, const char* productId) {
    GuardedVoid([&] { Base(h)->context().SetProduct(productId); });
}

VINET_API void VINET_CALL vinet_InfoCheckSetProductEdition(vinet_InfoCheckHandle h, const char* edition) {
    GuardedVoid([&] { Base(h)->context().SetProductEdition(edition); });
}

VINET_API void VINET_CALL vinet_InfoCheckSetProductVersion(vinet_InfoCheckHandle h, const char* version) {
    GuardedVoid([&] { Base(h)->context().SetProductVersion(version); });
}

VINET_API void VINET_CALL vinet_InfoCheckSetProductLang(vinet_InfoCheckHandle h, const char* langCode) {
    GuardedVoid([&] { Base(h)->context().SetProductLang(langCode); });
}

VINET_API void VINET_CALL vinet_InfoCheckSetProductLangLCID(vinet_InfoCheckHandle h, vinet_LCID lcid) {
    // The exported LCID type is cast to the Windows LCID the context takes.
    GuardedVoid([&] { Base(h)->context().SetProductLangLCID(static_cast<LCID>(lcid)); });
}

VINET_API void VINET_CALL vinet_InfoCheckSetProxy(vinet_InfoCheckHandle h, const char* host, int port,
                                                  int preResolve) {
    // Any nonzero preResolve counts as true; the proxy is set on the service object itself, not on
    // its product context.
    GuardedVoid([&] { Base(h)->SetProxy(host, port, preResolve != 0); });
}

}  // extern "C"
