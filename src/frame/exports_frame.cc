// Start-up and the language-code export.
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
#include "frame/text_convert.h"

namespace {
char* CoTaskCopy(const std::string& text) {
    char* copy = static_cast<char*>(::CoTaskMemAlloc(text.size() + 1));
    if (copy) std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}
}  // namespace

extern "C" {

VINET_API int VINET_CALL vinet_Init(void) {
    WSADATA data;
    ::WSAStartup(0x0002, &data);  // Windows Sockets 2.0; the outcome is not reported
    ::InitCommonControls();
    return 1;
}

VINET_API char* VINET_CALL vinet_LCIDToLangID(vinet_LCID lcid) {
    return Guarded<char*>(nullptr, [&] {
        return CoTaskCopy(ToNarrow(LanguageCodeFromLcid(static_cast<LCID>(lcid))));
    });
}

}  // extern "C"
