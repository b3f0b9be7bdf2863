// Stands in for the update mediator in the tests: records its command line
// and whether the installer beside it could be opened for writing (the
// system's error code, 0 when it could), then posts the given message to the
// given window with the token as lParam and the wParam named by its fourth
// word (1 = taken over, 0 = cannot). With "forged" it first posts a failure
// without the token and one with a wrong token, as another program could,
// and then reports that it took over.
#include <windows.h>
#include <shellapi.h>

#include <cstdlib>
#include <string>

#include "update/win_tests/record_in_parent.h"

int main() {
    int argc = 0;
    wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    if (!argv) return 1;
    unique_hfile writer(::CreateFileW((OwnFolder() + L"vel_update.exe").c_str(), GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      0, nullptr));
    const DWORD writeError = writer ? 0 : ::GetLastError();
    writer.reset();
    RecordInParent(L"mediator_ran.txt",
                   std::wstring(::GetCommandLineW()) + L"\n" + std::to_wstring(writeError) + L"\n");
    if (argc < 4) return 1;
    const HWND window = reinterpret_cast<HWND>(static_cast<UINT_PTR>(std::wcstoull(argv[1], nullptr, 16)));
    const UINT message = static_cast<UINT>(std::wcstoul(argv[2], nullptr, 16));
    const LPARAM token = static_cast<LPARAM>(std::wcstoul(argv[3], nullptr, 16));
    std::wstring mode = argc > 4 ? argv[4] : L"1";
    if (mode == L"forged") {
        ::PostMessageW(window, message, 0, 0);
        ::PostMessageW(window, message, 0, token ^ 1);
        ::Sleep(300);
        mode = L"1";
    }
    return ::PostMessageW(window, message, std::wcstoul(mode.c_str(), nullptr, 10), token) ? 0 : 1;
}
