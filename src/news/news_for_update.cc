#include "news/news_for_update.h"

#include "news/info_check.h"
#include "news/news_rules.h"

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

int ContinueAutomaticMode(InfoCheck& checker) { return checker.StartAllAuto(); }
