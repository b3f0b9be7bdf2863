// The update check that automatic mode runs when the channel "-updates-" is
// enabled, as the news side sees it. The update side implements it
// (update/news_update_channel.h) and the export that makes a checker hands
// one in, so that news never includes update.
#pragma once

#include <windows.h>

class InfoCheck;

// Result codes of the automatic update check that automatic mode tells apart.
constexpr int kUpdateCheckInstalled = 3;    // an update was installed: the application must close
constexpr int kUpdateCheckCarriesOn = 4;    // the update side goes on by itself and calls back later
constexpr int kUpdateCheckAutoFlags = 128;

// One checker's way to its update check. The checker owns it and destroys
// it before anything else of its own goes; it is used only on the
// application's thread (automatic mode), never by the checker's worker.
class IUpdateChannel {
public:
    virtual ~IUpdateChannel() = default;

    // Runs the automatic modal update check with the checker's product
    // context and proxy settings, owned by `parent`. When the check ends
    // without an installed update (also when none was due), the update side
    // calls the checker's StartAllAuto again, before it returns or, after
    // kUpdateCheckCarriesOn, once it has finished by itself; the checker
    // must stay alive for as long as this object does.
    virtual int RunAutoCheck(InfoCheck& checker, HWND parent, int flags) = 0;
};
