/*
 * Builds the scratch state the Windows tests run against: folders under the temp path and keys
 * under HKCU\Software\VelRiraTests, each named by UniqueName and removed again by its destructor.
 * SystemProxyScope and AutoConfigUrlScope save Internet Settings values with SaveValue before
 * overwriting them, and put them back with RestoreValue when destroyed. LogCapture routes the
 * process-wide diagnostic log to a file in its own TempDir through its own TempRegKey. Both
 * members are built before its constructor body runs. The file and registry helpers at the end are
 * thin wrappers the tests use to prepare and inspect state.
 */
#include "frame/win_tests/test_support.h"

#include <atomic>
#include <cstdio>
#include <vector>

#include "frame/diagnostic_log.h"
#include "frame/win_handle.h"

namespace testing_support {

namespace {
std::atomic<unsigned> g_counter{0};

// Joins the process id, the tick count and a per-process counter, e.g. "key-1234-50000-0" then
// "key-1234-50000-1" within one tick, so names from one process, or from two, differ.
std::wstring UniqueName(const wchar_t* prefix) {
    wchar_t name[96];
    std::swprintf(name, 96, L"%ls-%lu-%lu-%u", prefix, ::GetCurrentProcessId(), ::GetTickCount(),
                  g_counter.fetch_add(1));
    return name;
}

// Depth first: each subfolder is emptied and removed by the recursive call before this folder. "."
// and ".." are skipped so the walk never climbs back up, and failures are ignored.
void RemoveTree(const std::wstring& folder) {
    WIN32_FIND_DATAW data;
    unique_find find(::FindFirstFileW((folder + L"\\*").c_str(), &data));
    if (find) {
        do {
            std::wstring name = data.cFileName;
            if (name == L"." || name == L"..") continue;
            std::wstring full = folder + L"\\" + name;
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTree(full);
            else
                ::DeleteFileW(full.c_str());
        } while (::FindNextFileW(find.get(), &data));
    }
    // The search handle is closed before the folder is removed, so no open search on it remains.
    find.reset();
    ::RemoveDirectoryW(folder.c_str());
}
}  // namespace

TempDir::TempDir() {
    wchar_t temp[MAX_PATH + 1];
    DWORD n = ::GetTempPathW(MAX_PATH + 1, temp);
    std::wstring base(temp, n);
    // GetTempPathW's answer ends in a backslash, which is dropped here so that exactly one
    // separator precedes the new name.
    if (!base.empty() && base.back() == L'\\') base.pop_back();
    path_ = base + L"\\" + UniqueName(L"veltest");
    ::CreateDirectoryW(path_.c_str(), nullptr);
}

TempDir::~TempDir() { RemoveTree(path_); }

TempRegKey::TempRegKey() : path_(L"Software\\VelRiraTests\\" + UniqueName(L"key")) {
    // put() hands RegCreateKeyExW the address to fill, and the handle is closed when the
    // constructor ends; the key itself stays.
    unique_hkey key;
    ::RegCreateKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.put(), nullptr);
}

// Both results are ignored, so a key already deleted is not an error; the parent
// Software\VelRiraTests stays.
TempRegKey::~TempRegKey() { ::RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str()); ::RegDeleteKeyW(HKEY_CURRENT_USER, path_.c_str()); }

namespace {
const wchar_t kInternetSettings[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

// Reads twice: the first call only asks for the size. If it fails, the value is absent and saved
// is left as it was. RRF_NOEXPAND keeps an expandable string unexpanded, so RestoreValue writes
// back the same bytes.
void SaveValue(const wchar_t* name, SavedInternetSetting& saved) {
    DWORD size = 0;
    if (::RegGetValueW(HKEY_CURRENT_USER, kInternetSettings, name, RRF_RT_ANY | RRF_NOEXPAND, &saved.type, nullptr,
                       &size) != ERROR_SUCCESS)
        return;
    saved.data.resize(size);
    saved.present = ::RegGetValueW(HKEY_CURRENT_USER, kInternetSettings, name, RRF_RT_ANY | RRF_NOEXPAND,
                                   &saved.type, size ? &saved.data[0] : nullptr, &size) == ERROR_SUCCESS;
    // Trims the buffer to the size the second read reported.
    saved.data.resize(size);
}

void RestoreValue(const wchar_t* name, const SavedInternetSetting& saved) {
    // A value that was absent before is deleted rather than written, so the settings end as they
    // started.
    if (!saved.present) {
        ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kInternetSettings, name);
        return;
    }
    ::RegSetKeyValueW(HKEY_CURRENT_USER, kInternetSettings, name, saved.type, saved.data.data(),
                      static_cast<DWORD>(saved.data.size()));
}
}  // namespace

// All three values are saved before any is overwritten, and the destructor restores the same
// three.
SystemProxyScope::SystemProxyScope(DWORD enable, const std::wstring& server, const std::wstring& bypass) {
    SaveValue(L"ProxyEnable", enable_);
    SaveValue(L"ProxyServer", server_);
    SaveValue(L"ProxyOverride", bypass_);
    SetRegDword(HKEY_CURRENT_USER, kInternetSettings, L"ProxyEnable", enable);
    SetRegString(HKEY_CURRENT_USER, kInternetSettings, L"ProxyServer", server);
    SetRegString(HKEY_CURRENT_USER, kInternetSettings, L"ProxyOverride", bypass);
}

SystemProxyScope::~SystemProxyScope() {
    RestoreValue(L"ProxyEnable", enable_);
    RestoreValue(L"ProxyServer", server_);
    RestoreValue(L"ProxyOverride", bypass_);
}

AutoConfigUrlScope::AutoConfigUrlScope(const std::wstring& url) {
    SaveValue(L"AutoConfigURL", saved_);
    // An empty URL removes the value instead of storing an empty string; the destructor restores
    // the saved state either way.
    if (url.empty()) {
        ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kInternetSettings, L"AutoConfigURL");
    } else {
        SetRegString(HKEY_CURRENT_USER, kInternetSettings, L"AutoConfigURL", url);
    }
}

AutoConfigUrlScope::~AutoConfigUrlScope() { RestoreValue(L"AutoConfigURL", saved_); }

LogCapture::LogCapture() {
    SetRegDword(HKEY_CURRENT_USER, key_.path(), L"enableLogging", 1);
    SetRegString(HKEY_CURRENT_USER, key_.path(), L"logFile", dir_.File(L"log.txt"));
    TheDiagnosticLog().Configure(HKEY_CURRENT_USER, key_.path());
}

// Moves the shared log off key_ in the destructor body, before key_ and dir_ are destroyed as
// members.
LogCapture::~LogCapture() { TheDiagnosticLog().Configure(HKEY_CURRENT_USER, L"Software\\VelRiraTests\\none"); }

std::string LogCapture::Text() const {
    std::string text;
    ReadWholeFile(dir_.File(L"log.txt"), text);
    return text;
}

bool WriteWholeFile(const std::wstring& path, const std::string& bytes) {
    // CREATE_ALWAYS truncates any existing content. Empty bytes still create or empty the file and
    // return true, which ClearLog relies on.
    unique_hfile file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    DWORD written = 0;
    return bytes.empty() ||
           (::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
            written == bytes.size());
}

bool ReadWholeFile(const std::wstring& path, std::string& bytes) {
    // Shares read and write so the file can be read while another handle holds it. The loop ends
    // when ReadFile reports 0 bytes, the end of the file.
    unique_hfile file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    bytes.clear();
    char buffer[4096];
    DWORD got = 0;
    while (::ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
    return true;
}

bool FileExists(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The size counts the terminating NUL: "proxy.test:8080", 15 characters, becomes 32 bytes.
void SetRegString(HKEY root, const std::wstring& key, const wchar_t* name, const std::wstring& value) {
    ::RegSetKeyValueW(root, key.c_str(), name, REG_SZ, value.c_str(),
                      static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

void SetRegDword(HKEY root, const std::wstring& key, const wchar_t* name, DWORD value) {
    ::RegSetKeyValueW(root, key.c_str(), name, REG_DWORD, &value, sizeof value);
}

std::wstring ProgramFolder() {
    std::vector<wchar_t> buffer(2048);
    // With a null module, this is the test program's own path. Everything from the last slash on
    // is cut, and a path without one gives an empty string.
    DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    std::wstring path(buffer.data(), n);
    size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

}  // namespace testing_support
