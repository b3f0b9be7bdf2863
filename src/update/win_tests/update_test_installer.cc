// Stands in for an update installer in the tests: records, in the folder
// above its own, its command line, its current folder, the two values of
// vel_update.ini beside it and each argument as it received it (one a
// line), and exits with the number given as its first argument.
#include <windows.h>
#include <shellapi.h>

#include <cstdlib>
#include <string>

#include "update/win_tests/record_in_parent.h"

namespace {
std::wstring IniValue(const wchar_t* key) {
    wchar_t value[MAX_PATH] = {};
    ::GetPrivateProfileStringW(L"update", key, L"", value, MAX_PATH, (OwnFolder() + L"vel_update.ini").c_str());
    return value;
}
}  // namespace

int main() {
    int argc = 0;
    wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    if (!argv) return 1;
    wchar_t folder[MAX_PATH] = {};
    ::GetCurrentDirectoryW(MAX_PATH, folder);
    std::wstring record = std::wstring(::GetCommandLineW()) + L"\n" + folder + L"\n" + IniValue(L"updateTempDir") +
                          L"\n" + IniValue(L"appDir") + L"\n";
    for (int i = 1; i < argc; ++i) record += std::wstring(argv[i]) + L"\n";
    RecordInParent(L"installer_ran.txt", record);
    return argc > 1 ? std::wcstol(argv[1], nullptr, 10) : 0;
}
