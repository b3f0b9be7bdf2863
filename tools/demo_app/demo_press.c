/*
 * demo-press - presses a button of a window that another program shows, so
 * that a scripted tour can go through dialogs without a user:
 *
 *   demo-press TITLE ID|close [SECONDS]
 *
 * Waits up to SECONDS (default 10) for a visible top-level window titled
 * exactly TITLE, then posts it the command of control ID, as a click on that
 * button would (or WM_CLOSE for "close"). Exits with 0 once posted, 1 when
 * no such window appeared, 2 on a wrong command line.
 */
#include <windows.h>
#include <shellapi.h>

#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>

#define POLL_MILLISECONDS 100
#define DEFAULT_SECONDS 10
#define MAX_SECONDS 600

int main(void) {
    int count = 0, id = -1, seconds = DEFAULT_SECONDS, waited;
    wchar_t **words = CommandLineToArgvW(GetCommandLineW(), &count);
    HWND window = NULL;
    if (!words || count < 3) {
        fprintf(stderr, "usage: demo-press TITLE ID|close [SECONDS]\n");
        return 2;
    }
    if (lstrcmpiW(words[2], L"close") != 0) {
        wchar_t *end;
        long value = wcstol(words[2], &end, 0);
        if (*end || value < 0 || value > 0xFFFF) {
            fprintf(stderr, "demo-press: %ls is neither a control id nor \"close\"\n", words[2]);
            return 2;
        }
        id = (int)value;
    }
    if (count > 3) seconds = _wtoi(words[3]);
    if (seconds < 0) seconds = 0;
    if (seconds > MAX_SECONDS) seconds = MAX_SECONDS;

    for (waited = 0;; waited += POLL_MILLISECONDS) {
        window = FindWindowW(NULL, words[1]);
        if (window && IsWindowVisible(window)) break;
        if (waited >= seconds * 1000) {
            fprintf(stderr, "demo-press: no window \"%ls\" within %d seconds\n", words[1], seconds);
            return 1;
        }
        Sleep(POLL_MILLISECONDS);
    }
    if (id < 0) {
        PostMessageW(window, WM_CLOSE, 0, 0);
    } else {
        HWND button = GetDlgItem(window, id);
        PostMessageW(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)button);
    }
    return 0;
}
