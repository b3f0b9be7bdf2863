/*
 * Small functions through which the update side reaches the news checker without its class
 * definition. They build temporary checkers from copies of the caller's context and proxy
 * settings, forward to an existing checker, or cast and destroy one.
 */
#include "news/news_for_update.h"

#include "news/info_check.h"
#include "news/news_rules.h"

// The modal show happens only when TakeInfoFromUpdate succeeded and the info's number is above the
// stored last one. The temporary checker is destroyed on return, after the modal window has
// closed.
bool ShowUpdateNewsModal(const ProductContext& context, const ProxySettings& proxy, HWND parent,
                         const TiXmlElement& info) {
    InfoCheck checker;
    checker.context().CopyFrom(context);
    checker.proxySettings() = proxy;
    checker.SetParentWindow(parent);
    if (!checker.TakeInfoFromUpdate(kUpdatesChannelId, info)) return false;
    return checker.HasNewInfo() == 1 && checker.ShowInfoModal();
}

void ShowChannelSettings(InfoCheck& checker, HWND parent) { checker.DoConfig(parent); }

void ShowChannelSettings(const ProductContext& context, const ProxySettings& proxy, HWND parent) {
    InfoCheck checker;
    checker.context().CopyFrom(context);
    checker.proxySettings() = proxy;
    checker.DoConfig(parent);
}

// Deleting the checker runs its destructor, which aborts a running check first.
void DestroyNewsChecker(InfoCheck* checker) { delete checker; }

int ContinueAutomaticMode(InfoCheck& checker) { return checker.StartAllAuto(); }

const ProductContext& ContextOf(const InfoCheck& checker) { return checker.context(); }

const ProxySettings& ProxyOf(const InfoCheck& checker) { return checker.proxySettings(); }

// The cast is unchecked: base must really be an InfoCheck, and null stays null.
InfoCheck* AsInfoCheck(ServiceBase* base) { return static_cast<InfoCheck*>(base); }
