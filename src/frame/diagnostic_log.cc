/*
 * Holds the library's single log object, built at load from the current user's key. Each Write
 * appends one line under the lock, so a test's Configure and a concurrent Write do not mix.
 */
#include "frame/diagnostic_log.h"

#include <cstring>

#include "frame/registry.h"

namespace {
const wchar_t kLogKey[] = L"Software\\Velmoran\\vel_rira";
const wchar_t kDefaultLogFile[] = L"c:\\vel_rira_log.txt";

// Constructed while the library loads, before any export can run.
DiagnosticLog g_log;
}  // namespace

DiagnosticLog& TheDiagnosticLog() { return g_log; }

DiagnosticLog::DiagnosticLog() : DiagnosticLog(HKEY_CURRENT_USER, kLogKey) {}

DiagnosticLog::DiagnosticLog(HKEY root, const std::wstring& key) { Configure(root, key); }

void DiagnosticLog::Configure(HKEY root, const std::wstring& key) {
    cs_lock guard(lock_);
    truncateOnNextWrite_ = true;
    path_.clear();
    uint32_t enable = 0;
    // A missing or unreadable switch counts as off, and then no path is kept.
    if (!ReadRegDword(root, key, L"enableLogging", enable)) enable = 0;
    enabled_ = enable != 0;
    if (!enabled_) return;
    std::wstring path;
    if (!ReadRegString(root, key, L"logFile", path)) path.clear();
    path_ = path.empty() ? std::wstring(kDefaultLogFile) : path;
}

void DiagnosticLog::Write(const std::string& text) { Write(text.c_str()); }

void DiagnosticLog::Write(const char* text) {
    if (!enabled_) return;
    cs_lock guard(lock_);
    const bool truncate = truncateOnNextWrite_;
    truncateOnNextWrite_ = false;
    // Only the first line after load or Configure uses CREATE_ALWAYS and empties the file; later
    // lines open it as it is. The pointer is then moved to the end before writing, because
    // OPEN_ALWAYS starts at offset zero.
    unique_hfile file(::CreateFileW(path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                    truncate ? CREATE_ALWAYS : OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return;  // the line is lost; the next one tries again
    ::SetFilePointer(file.get(), 0, nullptr, FILE_END);
    DWORD written = 0;
    const DWORD length = static_cast<DWORD>(text ? std::strlen(text) : 0);
    if (length) ::WriteFile(file.get(), text, length, &written, nullptr);
    ::WriteFile(file.get(), "\r\n", 2, &written, nullptr);
}
