// The nine setters that the news and update families share, each exported
// under both family names (the module-definition file maps the UpdateManager
// names onto these bodies). A null handle is ignored; a null text counts as
// empty.
#include <windows.h>

#define VEL_RIRA_BUILDING
#include "vel_rira.h"

#include "checker_base/service_base.h"
#include "frame/export_guard.h"
#include "frame/registry.h"
#include "frame/text_convert.h"

namespace {
// The cast only holds for a handle whose object derives from ServiceBase, which is true of both
// families; a null handle stays null and GuardedVoidOn ignores it.
ServiceBase* Base(void* handle) { return static_cast<ServiceBase*>(handle); }
}  // namespace

extern "C" {

VINET_API void VINET_CALL vinet_InfoCheckSetBaseFolder(vinet_InfoCheckHandle h, const wchar_t* folder) {
    GuardedVoidOn(Base(h), [&](ServiceBase& b) {
        // The change runs inside ChangeSettings, so it happens under the settings lock; a worker
        // that has already taken its Snapshot keeps using the old folder.
        b.ChangeSettings([&](ProductContext& c, ProxySettings&) { c.SetBaseFolder(OrEmpty(folder)); });
    });
}

VINET_API void VINET_CALL vinet_InfoCheckSetRegistryKey(vinet_InfoCheckHandle h, int root, const char* subKey) {
    GuardedVoidOn(Base(h), [&](ServiceBase& b) {
        b.ChangeSettings([&](ProductContext& c, ProxySettings&) {
            // root is the 32-bit value of a predefined key, for example (int)0x80000001 for
            // HKEY_CURRENT_USER; the ANSI subkey is widened to UTF-16 before it is stored.
            c.SetRegistryKey(RootKeyFromInt(root), ToWide(OrEmpty(subKey)), "app");
        });
    });
}

VINET_API void VINET_CALL vinet_InfoCheckSetUserRegistryKey(vinet_InfoCheckHandle h, int root, const char* subKey) {
    GuardedVoidOn(Base(h), [&](ServiceBase& b) {
        b.ChangeSettings([&](ProductContext& c, ProxySettings&) {
            // Takes the same root and subkey conversion as SetRegistryKey but sets the per-user
            // key instead.
            c.SetUserRegistryKey(RootKeyFromInt(root), ToWide(OrEmpty(subKey)), "app");
        });
    });
}

VINET_API void VINET_CALL vinet_InfoCheckSetProduct(vinet_InfoCheckHandle h, const char* productId) {
    GuardedVoidOn(Base(h), [&](ServiceBase& b) {
        b.ChangeSettings([&](ProductContext& c, ProxySettings&) { c.SetProduct(OrEmpty(productId)); });
    });
}

VINET_API void VINET_CALL vinet_InfoCheckSetProductEdition(vinet_InfoCheckHandle h, const char* edition) {
    GuardedVoidOn(Base(h), [&](ServiceBase& b) {
        b.ChangeSettings([&](ProductContext& c, ProxySettings&) { c.SetProductEdition(OrEmpty(edition)); });
    });
}

VINET_API void VINET_CALL vinet_InfoCheckSetProductVersion(vinet_InfoCheckHandle h, const char* version) {
    GuardedVoidOn(Base(h), [&](ServiceBase& b) {
        b.ChangeSettings([&](ProductContext& c, ProxySettings&) { c.SetProductVersion(OrEmpty(version)); });
    });
}

VINET_API void VINET_CALL vinet_InfoCheckSetProductLang(vinet_InfoCheckHandle h, const char* langCode) {
    GuardedVoidOn(Base(h), [&](ServiceBase& b) {
        b.ChangeSettings([&](ProductContext& c, ProxySettings&) { c.SetProductLang(OrEmpty(langCode)); });
    });
}

VINET_API void VINET_CALL vinet_InfoCheckSetProductLangLCID(vinet_InfoCheckHandle h, vinet_LCID lcid) {
    GuardedVoidOn(Base(h), [&](ServiceBase& b) {
        b.ChangeSettings([&](ProductContext& c, ProxySettings&) { c.SetProductLangLCID(static_cast<LCID>(lcid)); });
    });
}

VINET_API void VINET_CALL vinet_InfoCheckSetProxy(vinet_InfoCheckHandle h, const char* host, int port,
                                                  int preResolve) {
    // ServiceBase::SetProxy takes the lock itself, so this call needs no ChangeSettings; any
    // non-zero preResolve becomes true.
    GuardedVoidOn(Base(h), [&](ServiceBase& b) { b.SetProxy(OrEmpty(host), port, preResolve != 0); });
}

}  // extern "C"
