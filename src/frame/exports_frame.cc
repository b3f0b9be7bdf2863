// Start-up, the language-code export and the link-target exports.
#include <winsock2.h>
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>
#include <objbase.h>

#include <cstring>

#define VEL_RIRA_BUILDING
#include "vel_rira.h"

#include "frame/export_guard.h"
#include "frame/link_target.h"
#include "frame/product_context.h"
#include "frame/registry.h"
#include "frame/text_convert.h"

namespace {
// Hands a string to the host in COM task memory, terminator included; the host frees it with
// CoTaskMemFree, and a failed allocation gives null.
char* CoTaskCopy(const std::string& text) {
    char* copy = static_cast<char*>(::CoTaskMemAlloc(text.size() + 1));
    if (copy) std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}
}  // namespace

extern "C" {

// Reports success every time: a failure of WSAStartup goes unnoticed, and InitCommonControls
// returns nothing.
VINET_API int VINET_CALL vinet_Init(void) {
    WSADATA data;
    ::WSAStartup(0x0002, &data);  // Windows Sockets 2.0; the outcome is not reported
    ::InitCommonControls();
    return 1;
}

VINET_API char* VINET_CALL vinet_LCIDToLangID(vinet_LCID lcid) {
    // An exception in the conversion or the allocation gives null instead of crossing into the
    // host.
    return Guarded<char*>(nullptr, [&] {
        return CoTaskCopy(ToNarrow(LanguageCodeFromLcid(static_cast<LCID>(lcid))));
    });
}

VINET_API char* VINET_CALL vinet_MakeLinkTargetURL(const char* target, const char* product,
                                                   const char* version, const char* edition,
                                                   const char* lang, const char* extra) {
    return Guarded<char*>(nullptr, [&] {
        return CoTaskCopy(MakeLinkTargetURL(target, product, version, edition, lang, extra));
    });
}

VINET_API int VINET_CALL vinet_OpenLinkTargetInBrowser(const char* target, const char* product,
                                                       const char* version, const char* edition,
                                                       const char* lang, const char* extra) {
    return Guarded(0, [&] {
        // The address is built through the export itself, so it is a CoTaskMemAlloc copy that this
        // function must free before returning.
        char* url = vinet_MakeLinkTargetURL(target, product, version, edition, lang, extra);
        if (!url) return 0;
        // The address is ours: the configured base is an http address and
        // every value in it is escaped.
        const HINSTANCE result = ::ShellExecuteA(nullptr, "open", url, nullptr, nullptr, SW_SHOWNORMAL);
        ::CoTaskMemFree(url);
        // ShellExecuteA reports success with a value greater than 32; smaller values are error
        // codes, and the export reduces them to 0.
        return reinterpret_cast<INT_PTR>(result) > 32 ? 1 : 0;
    });
}

}  // extern "C"
