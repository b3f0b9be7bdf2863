// Helpers for the Windows tests: private folders, files and registry keys
// that are removed again when a test ends.
#pragma once

#include <windows.h>

#include <string>

namespace testing_support {

// A fresh folder under the temporary folder, deleted with its contents.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::wstring& path() const { return path_; }
    std::wstring File(const std::wstring& name) const { return path_ + L"\\" + name; }
private:
    std::wstring path_;
};

// A fresh key under HKCU\Software\VelRiraTests, deleted with its values.
class TempRegKey {
public:
    TempRegKey();
    ~TempRegKey();
    TempRegKey(const TempRegKey&) = delete;
    TempRegKey& operator=(const TempRegKey&) = delete;
    const std::wstring& path() const { return path_; }  // below HKEY_CURRENT_USER
private:
    std::wstring path_;
};

// One value under the user's Internet Settings as it was: type and bytes.
struct SavedInternetSetting {
    bool present = false;
    DWORD type = 0;
    std::string data;
};

// Sets the user's proxy values (ProxyEnable, ProxyServer, ProxyOverride
// under Internet Settings) and puts the previous ones back, type and bytes,
// when the scope ends. Test programs that use it run alone (RUN_SERIAL).
class SystemProxyScope {
public:
    SystemProxyScope(DWORD enable, const std::wstring& server, const std::wstring& bypass);
    ~SystemProxyScope();
    SystemProxyScope(const SystemProxyScope&) = delete;
    SystemProxyScope& operator=(const SystemProxyScope&) = delete;
private:
    SavedInternetSetting enable_, server_, bypass_;
};

// Sets the user's auto-configuration script address (AutoConfigURL under
// Internet Settings; an empty text removes it) and puts the previous value
// back when the scope ends. Test programs that use it run alone.
class AutoConfigUrlScope {
public:
    explicit AutoConfigUrlScope(const std::wstring& url);
    ~AutoConfigUrlScope();
    AutoConfigUrlScope(const AutoConfigUrlScope&) = delete;
    AutoConfigUrlScope& operator=(const AutoConfigUrlScope&) = delete;
private:
    SavedInternetSetting saved_;
};

// The library's diagnostic log into a file of the test's own while the
// capture lives.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    std::string Text() const;
private:
    TempDir dir_;
    TempRegKey key_;
};

bool WriteWholeFile(const std::wstring& path, const std::string& bytes);
bool ReadWholeFile(const std::wstring& path, std::string& bytes);
bool FileExists(const std::wstring& path);

void SetRegString(HKEY root, const std::wstring& key, const wchar_t* name, const std::wstring& value);
void SetRegDword(HKEY root, const std::wstring& key, const wchar_t* name, DWORD value);

// Folder of the running test program (where vel_rira.dll is built).
std::wstring ProgramFolder();

}  // namespace testing_support
