// What the update side uses of the news checker, in one small header: the
// news message an update answer may carry, the channel settings, and the
// news walk that follows an automatic update check.
#pragma once

#include <windows.h>

class InfoCheck;
class ProductContext;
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

// Automatic mode of `checker` once the update check is over (the nested
// call that walks the news channels).
int ContinueAutomaticMode(InfoCheck& checker);
