// The nine setters that the news and update families share, each exported
// under both family names (the module-definition file maps the UpdateManager
// names onto these bodies).
#include <windows.h>

#define VEL_RIRA_BUILDING
#include "vel_rira.h"

#include "frame/export_guard.h"
#include "frame/registry.h"
#include "frame/text_convert.h"
#include "service/service_base.h"

namespace {
// Every handle is taken as the ServiceBase pointer that both families hand out, so these setters
// reach only the part both objects share.
ServiceBase* Base(void* handle) { return static_cast<ServiceBase*>(handle); }
}  // namespace

extern "C" {

VINET_API void VINET_CALL vinet_InfoCheckSetBaseFolder(vinet_InfoCheckHandle h, const wchar_t* folder) {
    GuardedVoid([&] { Base(h)->context().SetBaseFolder(folder); });
}

VINET_API void VINET_CALL vinet_InfoCheckSetRegistryKey(vinet_InfoCheckHandle h, int root, const char* subKey) {
    // The numeric root goes through RootKeyFromInt and the narrow sub-key through ToWide before it
    // is stored with "app", the same third argument the user-key setter passes.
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
    // vinet_LCID is narrowed to the system's LCID type and stored through the context.
    GuardedVoid([&] { Base(h)->context().SetProductLangLCID(static_cast<LCID>(lcid)); });
}

VINET_API void VINET_CALL vinet_InfoCheckSetProxy(vinet_InfoCheckHandle h, const char* host, int port,
                                                  int preResolve) {
    // The port is passed on as given, and any nonzero preResolve counts as true.
    GuardedVoid([&] { Base(h)->SetProxy(host, port, preResolve != 0); });
}

}  // extern "C"
