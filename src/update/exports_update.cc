// The vinet_UpdateManager exports: each takes the handle, runs one operation
// of the update manager and narrows its result. A null handle gives the
// neutral result.
#include <windows.h>

#define VEL_RIRA_BUILDING
#include "vel_rira.h"

#include "frame/export_guard.h"
#include "news/news_for_update.h"
#include "update/update_manager.h"

namespace {
// The handle holds a ServiceBase pointer, because Create converts to ServiceBase* before
// reinterpreting it; it must be read back as ServiceBase* and only then cast down, since
// converting straight to UpdateManager* would be wrong whenever the base is not at offset zero.
UpdateManager* Manager(vinet_UpdateManagerHandle h) {
    return static_cast<UpdateManager*>(reinterpret_cast<ServiceBase*>(h));
}
// Both families hand out the ServiceBase pointer; the news side knows the
// rest of its object.
InfoCheck* Checker(vinet_InfoCheckHandle h) { return AsInfoCheck(reinterpret_cast<ServiceBase*>(h)); }
}  // namespace

extern "C" {

VINET_API vinet_UpdateManagerHandle VINET_CALL vinet_UpdateManagerCreate(void) {
    // nullptr is the fallback handed to Guarded, so a failed creation gives the caller a null
    // handle.
    return Guarded<vinet_UpdateManagerHandle>(nullptr, [] {
        // Converting to ServiceBase* here is what makes Manager's decoding of the handle match.
        ServiceBase* base = new UpdateManager();
        return reinterpret_cast<vinet_UpdateManagerHandle>(base);
    });
}

VINET_API void VINET_CALL vinet_UpdateManagerDestroy(vinet_UpdateManagerHandle h) {
    // A null handle is ignored, so destroying a failed creation's result is harmless.
    if (!h) return;
    GuardedVoid([&] { delete Manager(h); });
}

VINET_API void VINET_CALL vinet_UpdateManagerSetStartAfterwardsInfoChannelChecker(vinet_UpdateManagerHandle h,
                                                                                  vinet_InfoCheckHandle checker) {
    if (!h) return;
    GuardedVoid([&] { Manager(h)->SetStartAfterwardsInfoChannelChecker(Checker(checker)); });
}

VINET_API const wchar_t* VINET_CALL vinet_UpdateManagerGetCheckForUpdateText(vinet_UpdateManagerHandle h,
                                                                            int titleCase) {
    if (!h) return nullptr;
    // Any nonzero titleCase asks for the title-case text; a null handle gives null.
    return Guarded<const wchar_t*>(nullptr, [&] { return Manager(h)->GetCheckForUpdateText(titleCase != 0); });
}

VINET_API int VINET_CALL vinet_UpdateManagerDoModalCheck(vinet_UpdateManagerHandle h, vinet_HWND owner,
                                                         int optionBits) {
    // A null handle returns the same UPDRES_ERROR that Guarded falls back to.
    if (!h) return UPDRES_ERROR;
    return Guarded<int>(UPDRES_ERROR, [&] {
        return Manager(h)->DoModalCheck(static_cast<HWND>(owner), static_cast<uint32_t>(optionBits));
    });
}

VINET_API int VINET_CALL vinet_UpdateManagerDoModalCheckAuto(vinet_UpdateManagerHandle h, vinet_HWND owner) {
    if (!h) return UPDRES_ERROR;
    // The automatic check always passes 0 as its option bits.
    return Guarded<int>(UPDRES_ERROR, [&] { return Manager(h)->DoModalCheckAuto(static_cast<HWND>(owner), 0); });
}

VINET_API int VINET_CALL vinet_UpdateManagerGetUpdateInstallerExitCode(vinet_UpdateManagerHandle h) {
    // 0 is the value for a null handle and for the fallback.
    if (!h) return 0;
    return Guarded<int>(0, [&] { return Manager(h)->GetUpdateInstallerExitCode(); });
}

}  // extern "C"
