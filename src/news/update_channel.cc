// Until the update manager is part of the library, the automatic update
// check behaves as one that found no check due: it hands straight back to
// the news walk, as the update manager does in that case.
#include "news/update_channel.h"

#include "frame/diagnostic_log.h"
#include "news/info_check.h"

int RunAutoUpdateCheck(InfoCheck& checker, HWND parent, int flags) {
    LogLine("Update manager not available: no update check.");
    checker.StartAllAuto();
    return 0;
}

void ReleaseAutoUpdateCheck(InfoCheck& checker) {}
