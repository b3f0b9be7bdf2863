// The eleven HTTPDownload exports, taken from vel_rira.dll with
// LoadLibrary/GetProcAddress exactly as a host application does.
#pragma once

#include <windows.h>

#include <string>

#include "vel_rira.h"

namespace nettest {

struct DownloadApi {
    using Create = vinet_HTTPDownloadHandle(VINET_CALL*)(void);
    using Destroy = void(VINET_CALL*)(vinet_HTTPDownloadHandle);
    using SetURL = void(VINET_CALL*)(vinet_HTTPDownloadHandle, const char*);
    using SetDestFile = void(VINET_CALL*)(vinet_HTTPDownloadHandle, const wchar_t*);
    using SetProxy = void(VINET_CALL*)(vinet_HTTPDownloadHandle, const char*, int, int);
    using SetCallbackWindow = void(VINET_CALL*)(vinet_HTTPDownloadHandle, vinet_HWND, unsigned int);
    using Query = int(VINET_CALL*)(vinet_HTTPDownloadHandle);
    using Init = int(VINET_CALL*)(void);

    HMODULE module = nullptr;
    Init init = nullptr;
    Create create = nullptr;
    Destroy destroy = nullptr;
    SetURL setURL = nullptr;
    SetDestFile setDestFile = nullptr;
    SetProxy setProxy = nullptr;
    SetCallbackWindow setCallbackWindow = nullptr;
    Query start = nullptr;
    Query getProgress = nullptr;
    Query hasFinished = nullptr;
    Query getResult = nullptr;
    Query abort = nullptr;

    // Loads vel_rira.dll from the folder of the running program; false (and
    // a reason in error) when the library or an export is missing.
    bool Load(std::string& error);
    // Loads the library at dllPath (a private copy beside its own ini).
    bool Load(const std::wstring& dllPath, std::string& error);
    ~DownloadApi();
};

}  // namespace nettest
