// The diagnostic log into a file of the test's own while it lives.
#pragma once

#include "frame/diagnostic_log.h"
#include "frame/win_tests/test_support.h"

#include <string>

namespace nettest {

// For its own lifetime, points the process-wide diagnostic log at a registry key and a log file
// inside its own temporary key and directory.
class LogCapture {
public:
    LogCapture() {
        testing_support::SetRegDword(HKEY_CURRENT_USER, key_.path(), L"enableLogging", 1);
        testing_support::SetRegString(HKEY_CURRENT_USER, key_.path(), L"logFile", dir_.File(L"log.txt"));
        TheDiagnosticLog().Configure(HKEY_CURRENT_USER, key_.path());
    }
    // The body runs before the members are destroyed, so the log is repointed before the temporary
    // key and file go.
    ~LogCapture() { TheDiagnosticLog().Configure(HKEY_CURRENT_USER, L"Software\\VelRiraTests\\none"); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    std::string Text() const {
        std::string text;
        testing_support::ReadWholeFile(dir_.File(L"log.txt"), text);
        return text;
    }

private:
    testing_support::TempDir dir_;
    testing_support::TempRegKey key_;
};

}  // namespace nettest
