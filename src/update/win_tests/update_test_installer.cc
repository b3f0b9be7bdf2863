// Stands in for an update installer in the tests: records its command line
// and current folder beside itself and exits with the number given as its
// first argument.
#include <windows.h>
#include <shellapi.h>

#include <cstdlib>
#include <string>

#include "update/win_tests/record_beside_self.h"

int main() {
    int argc = 0;
    wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    if (!argv) return 1;
    wchar_t folder[MAX_PATH] = {};
    ::GetCurrentDirectoryW(MAX_PATH, folder);
    RecordBesideSelf(L"installer_ran.txt", std::wstring(::GetCommandLineW()) + L"\n" + folder + L"\n");
    return argc > 1 ? std::wcstol(argv[1], nullptr, 10) : 0;
}
