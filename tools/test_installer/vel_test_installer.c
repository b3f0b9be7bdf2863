/*
 * vel_test_installer - a stand-in for a product's installer, for tests and
 * the demo. It does nothing but show that it ran:
 *
 *   vel_test_installer [/marker FILE] [/exit N] [/show] [ARGS...]
 *
 * It writes a marker file (FILE, or vel_test_installer.ran beside itself)
 * with three lines: "ran", its whole command line and its current folder.
 * With /show it also shows a small window for two seconds. It exits with N
 * (decimal or 0x-hexadecimal; 0 without /exit). Words it does not know are
 * only recorded, so it accepts any installer's arguments.
 */
#include <windows.h>
#include <shellapi.h>

#include <stdlib.h>
#include <wchar.h>

#define SHOW_MILLISECONDS 2000
#define SHOW_TIMER 1

static LRESULT CALLBACK ShowWindowProc(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_TIMER && w == SHOW_TIMER) {
        DestroyWindow(window);
        return 0;
    }
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, w, l);
}

static void ShowForAMoment(void) {
    WNDCLASSW windowClass;
    HWND window, label;
    MSG message;
    ZeroMemory(&windowClass, sizeof windowClass);
    windowClass.lpfnWndProc = ShowWindowProc;
    windowClass.hInstance = GetModuleHandleW(NULL);
    windowClass.hCursor = LoadCursorW(NULL, (LPCWSTR)IDC_ARROW);
    windowClass.hbrBackground = (HBRUSH)(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = L"vel_test_installer";
    RegisterClassW(&windowClass);
    window = CreateWindowExW(WS_EX_TOPMOST, L"vel_test_installer", L"Sample installer",
                             WS_CAPTION | WS_VISIBLE, 200, 200, 320, 110, NULL, NULL,
                             windowClass.hInstance, NULL);
    if (!window) return;
    label = CreateWindowExW(0, L"STATIC", L"The sample installer ran.", WS_CHILD | WS_VISIBLE,
                            16, 24, 280, 20, window, NULL, windowClass.hInstance, NULL);
    SendMessageW(label, WM_SETFONT, (WPARAM)GetStockObject(DEFAULT_GUI_FONT), TRUE);
    SetTimer(window, SHOW_TIMER, SHOW_MILLISECONDS, NULL);
    while (GetMessageW(&message, NULL, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

/* Appends text to a UTF-8 file; a marker that cannot be written is not an
 * error of the installer itself, so the exit code stays the one asked for. */
static void WriteLine(HANDLE file, const wchar_t *text) {
    char buffer[4096];
    DWORD written;
    int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, buffer, (int)sizeof buffer - 2, NULL, NULL);
    if (length <= 0) return;
    buffer[length - 1] = '\r';
    buffer[length] = '\n';
    WriteFile(file, buffer, (DWORD)length + 1, &written, NULL);
}

static void WriteMarker(const wchar_t *markerPath) {
    wchar_t path[MAX_PATH], folder[MAX_PATH];
    HANDLE file;
    if (markerPath) {
        lstrcpynW(path, markerPath, MAX_PATH);
    } else {
        DWORD length = GetModuleFileNameW(NULL, path, MAX_PATH);
        wchar_t *slash;
        if (length == 0 || length >= MAX_PATH) return;
        slash = wcsrchr(path, L'\\');
        if (!slash || (size_t)(slash + 1 - path) + 22 >= MAX_PATH) return;
        lstrcpyW(slash + 1, L"vel_test_installer.ran");
    }
    file = CreateFileW(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) return;
    WriteLine(file, L"ran");
    WriteLine(file, GetCommandLineW());
    if (!GetCurrentDirectoryW(MAX_PATH, folder)) folder[0] = L'\0';
    WriteLine(file, folder);
    CloseHandle(file);
}

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, PWSTR commandLine, int show) {
    int count = 0, i, show_window = 0;
    unsigned long exitCode = 0;
    const wchar_t *marker = NULL;
    wchar_t **words = CommandLineToArgvW(GetCommandLineW(), &count);
    (void)instance, (void)previous, (void)commandLine, (void)show;
    for (i = 1; words && i < count; ++i) {
        if (lstrcmpiW(words[i], L"/marker") == 0 && i + 1 < count) {
            marker = words[++i];
        } else if (lstrcmpiW(words[i], L"/exit") == 0 && i + 1 < count) {
            exitCode = wcstoul(words[++i], NULL, 0);
        } else if (lstrcmpiW(words[i], L"/show") == 0) {
            show_window = 1;
        }
    }
    WriteMarker(marker);
    if (show_window) ShowForAMoment();
    return (int)exitCode;
}
