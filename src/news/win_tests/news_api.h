// The news exports, taken from a private copy of vel_rira.dll exactly as a
// host application takes them, and a private installation around it: the
// copy's folder holds its vel_rira.ini (pointing the link-target base at a
// loopback server) and a lang folder.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "frame/win_tests/test_support.h"
#include "vel_rira.h"

namespace newstest {

struct NewsApi {
    using H = vinet_InfoCheckHandle;
    using Create = H(VINET_CALL*)(void);
    using Void = void(VINET_CALL*)(H);
    using Int = int(VINET_CALL*)(H);
    using SetString = void(VINET_CALL*)(H, const char*);
    using SetText = void(VINET_CALL*)(H, const wchar_t*);
    using SetWindow = void(VINET_CALL*)(H, vinet_HWND);
    using SetCallback = void(VINET_CALL*)(H, vinet_HWND, unsigned int);
    using SetKey = void(VINET_CALL*)(H, int, const char*);
    using SetSeconds = void(VINET_CALL*)(H, int);
    using AddChannel = void(VINET_CALL*)(H, const char*, const wchar_t*, const wchar_t*);
    using ConfigureText = const wchar_t*(VINET_CALL*)(H, int);
    using LinkTarget = char*(VINET_CALL*)(const char*, const char*, const char*, const char*, const char*,
                                          const char*);

    HMODULE module = nullptr;
    int(VINET_CALL* init)(void) = nullptr;
    Create create = nullptr;
    Void destroy = nullptr;
    SetString setChannelID = nullptr, setURL = nullptr, setProduct = nullptr, setProductLang = nullptr;
    SetText setBaseFolder = nullptr;
    SetWindow setParentWindow = nullptr, doConfig = nullptr;
    SetCallback setCallbackWindow = nullptr;
    SetText setWindowTitle = nullptr, setTopText = nullptr, setMoreInfoButtonText = nullptr,
            setCloseButtonText = nullptr, setSettingsButtonText = nullptr, setOKButtonText = nullptr,
            setCancelButtonText = nullptr, setConfigTitle = nullptr, setConfigText = nullptr;
    SetKey setRegistryKey = nullptr, setUserRegistryKey = nullptr;
    SetSeconds setMinTimeBetweenShows = nullptr;
    AddChannel addChannelInfo = nullptr;
    ConfigureText getConfigureChannelsText = nullptr;
    Int hasChannels = nullptr, hasMinTimeBetweenShowsExpired = nullptr, start = nullptr, hasFinished = nullptr,
        hasNewInfo = nullptr, showInfo = nullptr, abort = nullptr, startAllAuto = nullptr;
    LinkTarget makeLinkTargetURL = nullptr;

    bool Load(const std::wstring& dllPath, std::string& error);
    ~NewsApi();
};

// Texts of a test pack: key and English text.
using PackEntries = std::vector<std::pair<std::wstring, std::wstring>>;

// A private installation of the library: folder, ini and packs.
class Installation {
public:
    // linkTargetBase goes to section config of vel_rira.ini; the entries
    // become the pack lang/vel_rira-en-us.velLang.
    Installation(const std::string& linkTargetBase, const PackEntries& pack);
    const std::wstring& folder() const { return dir_.path(); }
    NewsApi& api() { return api_; }
    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    // Writes vel_rira.ini again with further lines for section config.
    void WriteIni(const std::string& iniLines);
    void SetPack(const PackEntries& pack);
    void RemovePack();

private:
    testing_support::TempDir dir_;
    std::string linkTargetBase_;
    NewsApi api_;
    std::string error_;
};

// Messages of the calling thread until `done` holds or the time is up.
template <typename Done>
bool PumpUntil(Done done, DWORD timeoutMs) {
    const ULONGLONG end = ::GetTickCount64() + timeoutMs;
    for (;;) {
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
        if (done()) return true;
        if (::GetTickCount64() >= end) return false;
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

// A top-level window of this process with the given title, or null.
HWND FindProcessWindow(const std::wstring& title);

// Saves the window's picture (cropped to it) as <program folder>\screenshots\<name>.bmp;
// returns the path, or empty when it could not be taken.
std::wstring SaveWindowShot(HWND window, const std::wstring& name);

}  // namespace newstest
