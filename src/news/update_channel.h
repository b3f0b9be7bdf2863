// The news side's one door into the update manager: automatic mode runs an
// update check when the channel "-updates-" is enabled. The update manager
// calls StartAllAuto of the same checker again when its check ends without
// an installed update, so that the news channels are walked afterwards.
#pragma once

#include <windows.h>

class InfoCheck;

// Result codes of the automatic update check that automatic mode tells apart.
constexpr int kUpdateCheckInstalled = 3;    // an update was installed: the application must close
constexpr int kUpdateCheckCarriesOn = 4;    // the update side goes on by itself and calls back later
constexpr int kUpdateCheckAutoFlags = 128;

// Runs the automatic modal update check for `checker` with the checker's
// product context and proxy settings, owned by `parent`.
int RunAutoUpdateCheck(InfoCheck& checker, HWND parent, int flags);

// Tears down what RunAutoUpdateCheck kept for `checker` (its update
// manager), clearing the manager's reference to the checker first.
void ReleaseAutoUpdateCheck(InfoCheck& checker);
