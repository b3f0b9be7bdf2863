// The library's one diagnostic log.
//
// Switched on by the DWORD "enableLogging" under HKCU\Software\Velmoran\vel_rira
// (read once when the library loads); the file is "logFile" there or
// c:\vel_rira_log.txt. The first line after load starts a fresh file; each
// line is opened, appended and closed on its own, so the file can be read or
// deleted while the host runs. Lines of different threads never interleave.
#pragma once

#include <string>

#include "frame/win_handle.h"

class DiagnosticLog {
public:
    DiagnosticLog();  // reads the switch under HKCU\Software\Velmoran\vel_rira
    DiagnosticLog(HKEY root, const std::wstring& key);
    DiagnosticLog(const DiagnosticLog&) = delete;
    DiagnosticLog& operator=(const DiagnosticLog&) = delete;

    void Write(const char* text);
    void Write(const std::string& text);

    bool enabled() const { return enabled_; }
    const std::wstring& path() const { return path_; }

    // Reads the switch and the path again from (root, key), as at load, and
    // starts a fresh file with the next line. Only tests call it; the host
    // application has no way to reach it.
    void Configure(HKEY root, const std::wstring& key);

private:
    critical_section lock_;
    bool truncateOnNextWrite_ = true;
    bool enabled_ = false;
    std::wstring path_;
};

DiagnosticLog& TheDiagnosticLog();

inline void LogLine(const char* text) { TheDiagnosticLog().Write(text); }
inline void LogLine(const std::string& text) { TheDiagnosticLog().Write(text); }
