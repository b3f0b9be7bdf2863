// What the update side uses of the news checker, in one small header: the
// news message an update answer may carry, the channel settings, and the
// news walk that follows an automatic update check.
#pragma once

#include <windows.h>

class InfoCheck;
class ProductContext;
class ServiceBase;
class TiXmlElement;
struct ProxySettings;

// Shows the "info" element of an update answer as a news message of the
// channel "-updates-", modally over `parent`, when its number is newer than
// the one last shown; returns whether it was shown. A temporary checker
// with a copy of the caller's context and proxy settings does the work, so
// the number is remembered like any channel's.
bool ShowUpdateNewsModal(const ProductContext& context, const ProxySettings& proxy, HWND parent,
                         const TiXmlElement& info);

// The channel configuration dialog of `checker`, modal over `parent`.
void ShowChannelSettings(InfoCheck& checker, HWND parent);
// The same for a temporary checker with a copy of the caller's context and
// proxy settings.
void ShowChannelSettings(const ProductContext& context, const ProxySettings& proxy, HWND parent);

// What an update manager made for `checker` copies from it.
const ProductContext& ContextOf(const InfoCheck& checker);
const ProxySettings& ProxyOf(const InfoCheck& checker);

// The checker behind a news handle (its ServiceBase); null when none.
InfoCheck* AsInfoCheck(ServiceBase* base);

// Destroys a checker that the update side owns.
void DestroyNewsChecker(InfoCheck* checker);

// Automatic mode of `checker` once the update check is over (the nested
// call that walks the news channels).
int ContinueAutomaticMode(InfoCheck& checker);
