// Stands in for the update mediator in the tests: posts the given message to
// the given window with the wParam named by its third argument (1 = taken
// over, 0 = cannot), after recording its command line beside itself.
#include <windows.h>
#include <shellapi.h>

#include <cstdlib>
#include <string>

#include "update/win_tests/record_beside_self.h"

int main() {
    int argc = 0;
    wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    if (!argv) return 1;
    RecordBesideSelf(L"mediator_ran.txt", std::wstring(::GetCommandLineW()) + L"\n");
    if (argc < 3) return 1;
    const HWND window = reinterpret_cast<HWND>(static_cast<UINT_PTR>(std::wcstoull(argv[1], nullptr, 16)));
    const UINT message = static_cast<UINT>(std::wcstoul(argv[2], nullptr, 16));
    const WPARAM taken = argc > 3 ? std::wcstoul(argv[3], nullptr, 10) : 1;
    return ::PostMessageW(window, message, taken, 0) ? 0 : 1;
}
