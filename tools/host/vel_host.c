/*
 * vel_host - a small host application for vel_rira.dll.
 *
 * It uses the library the way a product does: LoadLibrary, GetProcAddress
 * and the exported functions, nothing else.
 *
 *   vel_host                 start the library and show the user's language
 *   vel_host lang LCID...    language codes for Windows LCIDs (hex or decimal)
 *   vel_host download URL FILE [PROXYHOST:PORT]
 *                            download URL (http or https) into FILE with a
 *                            progress bar
 *   vel_host news [--no-show] [--seconds N] [--key SUBKEY] [--base FOLDER] CHANNEL...
 *                            check news channels; show a new message
 *   vel_host update [--key SUBKEY] [--base FOLDER] [--product ID] [--version V] [OPTIONS-BITS]
 *                            modal update check; prints the result and the
 *                            installer's exit code
 */
#include <windows.h>
#include <objbase.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define VINET_API
#include "vel_rira.h"

typedef int(VINET_CALL *InitFn)(void);
/* The returned string belongs to the caller, who frees it with CoTaskMemFree. */
typedef char *(VINET_CALL *LcidFn)(vinet_LCID);
typedef vinet_HTTPDownloadHandle(VINET_CALL *DlCreateFn)(void);
typedef void(VINET_CALL *DlDestroyFn)(vinet_HTTPDownloadHandle);
typedef void(VINET_CALL *DlSetTextFn)(vinet_HTTPDownloadHandle, const char *);
typedef void(VINET_CALL *DlSetPathFn)(vinet_HTTPDownloadHandle, const wchar_t *);
typedef void(VINET_CALL *DlSetProxyFn)(vinet_HTTPDownloadHandle, const char *, int, int);
typedef void(VINET_CALL *DlSetWindowFn)(vinet_HTTPDownloadHandle, vinet_HWND, unsigned int);
typedef int(VINET_CALL *DlQueryFn)(vinet_HTTPDownloadHandle);

/* Loaded once in main and freed at the end of a normal run. */
static HMODULE g_library;

/* Ends the program with exit code 2 on a missing export. This is why each command resolves every
   export before it does anything. */
static FARPROC Need(const char *name) {
    FARPROC proc = GetProcAddress(g_library, name);
    if (!proc) {
        fprintf(stderr, "vel_host: vel_rira.dll lacks the export %s\n", name);
        exit(2);
    }
    return proc;
}

/* LCID 1033 prints as "0x0409 -> …". A null string is taken as out of memory, and an empty one is
   printed as "(no language code)". */
static int PrintLanguage(unsigned long lcid) {
    LcidFn toLang = (LcidFn)Need("vinet_LCIDToLangID");
    char *code = toLang(lcid);
    if (!code) {
        fprintf(stderr, "vel_host: out of memory\n");
        return 1;
    }
    printf("0x%04lx -> %s\n", lcid, code[0] ? code : "(no language code)");
    CoTaskMemFree(code);
    return 0;
}

/* --- download ------------------------------------------------------------ */

#define DOWNLOAD_DONE_MESSAGE (WM_APP + 1)
#define BAR_WIDTH 40

/* Written by the console handler and read by the main thread, hence volatile and the interlocked
   write. */
static volatile LONG g_interrupted;

/* Console control handlers run on a thread of their own. Returning TRUE keeps the default handler
   from ending the process. */
static BOOL WINAPI OnConsoleBreak(DWORD kind) {
    (void)kind;
    InterlockedExchange(&g_interrupted, 1);
    return TRUE; /* the main loop aborts the download and reports it */
}

/* Returns 0 when the file is missing or cannot be read; otherwise the high and low halves are
   joined into one 64-bit size. */
static unsigned long long FileSizeOf(const wchar_t *path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path, GetFileExInfoStandard, &data)) return 0;
    return ((unsigned long long)data.nFileSizeHigh << 32) | data.nFileSizeLow;
}

/* Progress is in hundredths of a percent, 0 to 10000. For 2550, 2550 * 40 / 10000 = 10 of 40 cells
   are filled and 25.50% is printed. A negative value shows a spinner instead, for example tick 5
   shows spinner[1], '/'. The \r makes each call overwrite the same line. */
static void ShowProgress(int progress, unsigned long long bytes, int tick) {
    static const char spinner[] = "|/-\\";
    char bar[BAR_WIDTH + 1];
    int i, filled;
    if (progress < 0) {
        printf("\r[%c] %10.1f KiB received        ", spinner[tick % 4], bytes / 1024.0);
    } else {
        filled = progress * BAR_WIDTH / 10000;
        for (i = 0; i < BAR_WIDTH; ++i) bar[i] = i < filled ? '#' : '.';
        bar[BAR_WIDTH] = '\0';
        printf("\r[%s] %6.2f%% %10.1f KiB", bar, progress / 100.0, bytes / 1024.0);
    }
    fflush(stdout);
}

/* The library writes the reason of a failure (a refused certificate, an
 * HTTP error) into its diagnostic log when that is switched on; the last
 * such line is shown, else how to switch it on. */
static void ShowLoggedReason(void) {
    HKEY key;
    /* enabled stays 0 when the key is missing or the value is not a DWORD. */
    DWORD enabled = 0, size = sizeof enabled, type = 0;
    wchar_t path[MAX_PATH] = L"c:\\vel_rira_log.txt";
    char line[1024], last[1024] = "";
    FILE *log;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Velmoran\\vel_rira", 0, KEY_READ, &key) == ERROR_SUCCESS) {
        RegQueryValueExW(key, L"enableLogging", NULL, &type, (BYTE *)&enabled, &size);
        if (type != REG_DWORD) enabled = 0;
        /* One wide character is held back so the terminator always fits, even when the stored
           string has none. */
        size = sizeof path - sizeof(wchar_t);
        /* A missing value, a non-REG_SZ value or data shorter than two wide characters (so at most
           a bare terminator) keeps the default path. */
        if (RegQueryValueExW(key, L"logFile", NULL, &type, (BYTE *)path, &size) != ERROR_SUCCESS ||
            type != REG_SZ || size < sizeof(wchar_t) * 2) {
            wcscpy(path, L"c:\\vel_rira_log.txt");
        } else {
            /* Terminates at the end of the data actually read. */
            path[size / sizeof(wchar_t)] = L'\0';
        }
        RegCloseKey(key);
    }
    if (!enabled) {
        fprintf(stderr, "vel_host: for the reason, switch on the diagnostic log (DWORD enableLogging=1 under "
                        "HKCU\\Software\\Velmoran\\vel_rira) and try again\n");
        return;
    }
    log = _wfopen(path, L"r");
    if (!log) return;
    /* The last line starting with "ERROR: " wins. A line longer than 1023 bytes is read in pieces,
       and only a piece that starts with the prefix counts. */
    while (fgets(line, sizeof line, log)) {
        if (strncmp(line, "ERROR: ", 7) == 0) strcpy(last, line);
    }
    fclose(log);
    if (last[0]) fprintf(stderr, "vel_host: the library logged: %s", last);
}

/* Success needs both the callback's wParam and GetResult to be 1. On failure the partly written
   file is reported with its size. */
static int Download(const char *url, const char *file, const char *proxy) {
    DlCreateFn create = (DlCreateFn)Need("vinet_HTTPDownloadCreate");
    DlDestroyFn destroy = (DlDestroyFn)Need("vinet_HTTPDownloadDestroy");
    DlSetTextFn setURL = (DlSetTextFn)Need("vinet_HTTPDownloadSetURL");
    DlSetPathFn setDestFile = (DlSetPathFn)Need("vinet_HTTPDownloadSetDestFile");
    DlSetProxyFn setProxy = (DlSetProxyFn)Need("vinet_HTTPDownloadSetProxy");
    DlSetWindowFn setWindow = (DlSetWindowFn)Need("vinet_HTTPDownloadSetCallbackWindow");
    DlQueryFn start = (DlQueryFn)Need("vinet_HTTPDownloadStart");
    DlQueryFn getProgress = (DlQueryFn)Need("vinet_HTTPDownloadGetProgress");
    DlQueryFn getResult = (DlQueryFn)Need("vinet_HTTPDownloadGetResult");
    DlQueryFn abortDownload = (DlQueryFn)Need("vinet_HTTPDownloadAbort");
    vinet_HTTPDownloadHandle download;
    wchar_t path[MAX_PATH];
    HWND window;
    MSG message;
    int finished = 0, wParam = 0, result, tick = 0;
    unsigned long long bytes;

    /* Fails when the name does not fit MAX_PATH wide characters. */
    if (!MultiByteToWideChar(CP_ACP, 0, file, -1, path, MAX_PATH)) {
        fprintf(stderr, "vel_host: file name too long: %s\n", file);
        return 2;
    }
    /* The end message arrives in this message-only window's queue. */
    window = CreateWindowExA(0, "STATIC", "vel_host download", 0, 0, 0, 0, 0, HWND_MESSAGE,
                             NULL, NULL, NULL);
    download = create();
    if (!download || !window) {
        fprintf(stderr, "vel_host: cannot create the download object\n");
        return 2;
    }
    setURL(download, url);
    setDestFile(download, path);
    setWindow(download, window, DOWNLOAD_DONE_MESSAGE);
    if (proxy) {
        char host[256];
        /* The last colon splits host and port: "proxy:3128" gives host "proxy" and port 3128. No
           colon, an empty host, a host of 256 bytes or more, anything after the digits, or a port
           outside 1 to 65535 is rejected. */
        const char *colon = strrchr(proxy, ':');
        char *end = NULL;
        long port = colon ? strtol(colon + 1, &end, 10) : 0;
        if (!colon || colon == proxy || (size_t)(colon - proxy) >= sizeof host || !end || *end ||
            port <= 0 || port > 65535) {
            fprintf(stderr, "vel_host: proxy must be HOST:PORT, not %s\n", proxy);
            destroy(download);
            DestroyWindow(window);
            return 2;
        }
        memcpy(host, proxy, (size_t)(colon - proxy));
        host[colon - proxy] = '\0';
        /* Connect to the proxy directly; it resolves the origin host. */
        setProxy(download, host, (int)port, 0);
    }
    /* A start that fails returns 1 after the download and the window are released. */
    if (!start(download)) {
        fprintf(stderr, "vel_host: cannot start the download (is the URL empty, or can %s not be created?)\n",
                file);
        destroy(download);
        DestroyWindow(window);
        return 1;
    }
    /* Registered only once the download runs, so an earlier Ctrl+C ends the process the usual way. */
    SetConsoleCtrlHandler(OnConsoleBreak, TRUE);

    /* Each pass draws the progress with the file's current size, waits up to 100 ms for input,
       then drains the queue. */
    while (!finished) {
        ShowProgress(getProgress(download), FileSizeOf(path), tick++);
        MsgWaitForMultipleObjects(0, NULL, FALSE, 100, QS_ALLINPUT);
        while (PeekMessageA(&message, NULL, 0, 0, PM_REMOVE)) {
            /* The end message is taken here, not dispatched, and its wParam is kept for the
               success test. */
            if (message.message == DOWNLOAD_DONE_MESSAGE) {
                finished = 1;
                wParam = (int)message.wParam;
            } else {
                DispatchMessageA(&message);
            }
        }
        /* Once interrupted, an abort is requested on every pass until the end message arrives. */
        if (!finished && g_interrupted) {
            abortDownload(download); /* the end message (wParam 0) follows */
        }
    }
    /* One last draw shows the final state before the line break. */
    ShowProgress(getProgress(download), FileSizeOf(path), tick);
    printf("\n");
    fflush(stdout);
    /* From here on, Ctrl+C ends the process by the default handling again. */
    SetConsoleCtrlHandler(OnConsoleBreak, FALSE);

    /* The result and the size are read before the handle is destroyed. */
    result = getResult(download);
    bytes = FileSizeOf(path);
    destroy(download);
    DestroyWindow(window);
    if (wParam == 1 && result == 1) {
        printf("downloaded %s -> %s (%llu bytes)\n", url, file, bytes);
        return 0;
    }
    /* The flag tells a user interrupt from a failure. Only a failure looks in the library's log
       for the reason. */
    if (g_interrupted) {
        fprintf(stderr, "vel_host: download interrupted; %s holds the %llu bytes that arrived\n", file, bytes);
    } else {
        fprintf(stderr,
                "vel_host: download of %s failed (bad URL, unknown host, refused connection, "
                "HTTP error, refused certificate, time-out or cut-off body); %s holds the %llu bytes "
                "that arrived\n",
                url, file, bytes);
        ShowLoggedReason();
    }
    return 1;
}

/* --- news ------------------------------------------------------------------ */

#define NEWS_DONE_MESSAGE (WM_APP + 2)

typedef vinet_InfoCheckHandle(VINET_CALL *IcCreateFn)(void);
typedef void(VINET_CALL *IcVoidFn)(vinet_InfoCheckHandle);
typedef int(VINET_CALL *IcQueryFn)(vinet_InfoCheckHandle);
typedef void(VINET_CALL *IcSetTextFn)(vinet_InfoCheckHandle, const char *);
typedef void(VINET_CALL *IcSetPathFn)(vinet_InfoCheckHandle, const wchar_t *);
typedef void(VINET_CALL *IcSetKeyFn)(vinet_InfoCheckHandle, int, const char *);
typedef void(VINET_CALL *IcSetWindowFn)(vinet_InfoCheckHandle, vinet_HWND, unsigned int);

/* RRF_RT_REG_DWORD restricts the read to DWORD values, so a value of another type is printed as
   not set. */
static void PrintStoredDword(const char *key, const char *name) {
    DWORD value = 0, size = sizeof value;
    if (RegGetValueA(HKEY_CURRENT_USER, key, name, RRF_RT_REG_DWORD, NULL, &value, &size) == ERROR_SUCCESS)
        printf("  HKCU\\%s\\%s = %lu\n", key, name, (unsigned long)value);
    else
        printf("  HKCU\\%s\\%s is not set\n", key, name);
}

/* Counts this thread's visible top-level windows into the int that lParam points to. */
static BOOL CALLBACK CountVisible(HWND window, LPARAM count) {
    if (IsWindowVisible(window)) ++*(int *)count;
    return TRUE;
}

/* Pumps messages while this thread shows a window, or for `seconds` when
 * that is not 0. */
static void PumpWhileShown(unsigned seconds) {
    /* Unsigned subtraction of tick counts stays correct when GetTickCount wraps. */
    DWORD start = GetTickCount();
    MSG message;
    for (;;) {
        int visible = 0;
        EnumThreadWindows(GetCurrentThreadId(), CountVisible, (LPARAM)&visible);
        /* With seconds set, only the time counts: 5 means 5000 ms, even if the window closed
           sooner. With 0, the wait lasts until no window of this thread is visible. */
        if (seconds ? GetTickCount() - start >= seconds * 1000u : visible == 0) break;
        MsgWaitForMultipleObjects(0, NULL, FALSE, 100, QS_ALLINPUT);
        while (PeekMessageA(&message, NULL, 0, 0, PM_REMOVE)) {
            /* Translated as well as dispatched, since the library's window on this thread takes
               keyboard input. */
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
    }
}

/* The options news and update share: --key SUBKEY and --base FOLDER. True
 * when argv[*i] was one of them (its value taken, *i moved past it). */
static int TakeSharedOption(int argc, char **argv, int *i, const char **key, const char **base) {
    /* A switch in the last position has no value. It returns 0, and the caller decides what to
       make of the word. */
    if (*i + 1 >= argc) return 0;
    if (strcmp(argv[*i], "--key") == 0) {
        *key = argv[++*i];
        return 1;
    }
    if (strcmp(argv[*i], "--base") == 0) {
        *base = argv[++*i];
        return 1;
    }
    return 0;
}

/* The base folder: the one given, else the library's own, beside which its
 * packs are built (in lang\). */
static void BaseFolder(const char *base, wchar_t folder[MAX_PATH]) {
    /* A given folder is used as it is. Otherwise the library's own path is cut at its last
       backslash: "C:\app\vel_rira.dll" gives "C:\app". */
    if (base) {
        MultiByteToWideChar(CP_ACP, 0, base, -1, folder, MAX_PATH);
        return;
    }
    GetModuleFileNameW(g_library, folder, MAX_PATH);
    if (wcsrchr(folder, L'\\')) *wcsrchr(folder, L'\\') = L'\0';
}

/* Arguments are read twice. The first pass takes the options, and the second checks every word not
   starting with "--", one channel after another on the same checker. */
static int News(int argc, char **argv) {
    IcCreateFn create = (IcCreateFn)Need("vinet_InfoCheckCreate");
    IcVoidFn destroy = (IcVoidFn)Need("vinet_InfoCheckDestroy");
    IcSetTextFn setChannel = (IcSetTextFn)Need("vinet_InfoCheckSetChannelID");
    IcSetPathFn setBaseFolder = (IcSetPathFn)Need("vinet_InfoCheckSetBaseFolder");
    IcSetKeyFn setRegistryKey = (IcSetKeyFn)Need("vinet_InfoCheckSetRegistryKey");
    IcSetWindowFn setCallback = (IcSetWindowFn)Need("vinet_InfoCheckSetCallbackWindow");
    IcQueryFn start = (IcQueryFn)Need("vinet_InfoCheckStart");
    IcQueryFn hasNewInfo = (IcQueryFn)Need("vinet_InfoCheckHasNewInfo");
    IcQueryFn showInfo = (IcQueryFn)Need("vinet_InfoCheckShowInfo");
    IcQueryFn abortCheck = (IcQueryFn)Need("vinet_InfoCheckAbort");
    IcQueryFn hasChannels = (IcQueryFn)Need("vinet_InfoCheckHasChannels");
    const char *key = "Software\\Velmoran\\vel_host";
    const char *base = NULL;
    int show = 1, i, rc = 0, checked = 0;
    unsigned seconds = 0;
    wchar_t folder[MAX_PATH];
    HWND window;
    vinet_InfoCheckHandle checker;

    window = CreateWindowExA(0, "STATIC", "vel_host news", 0, 0, 0, 0, 0, HWND_MESSAGE, NULL, NULL, NULL);
    checker = create();
    if (!checker || !window) {
        fprintf(stderr, "vel_host: cannot create the news checker\n");
        return 2;
    }
    /* Later options overwrite earlier ones. */
    for (i = 0; i < argc; ++i) {
        if (strcmp(argv[i], "--no-show") == 0) {
            show = 0;
        } else if (strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
            seconds = (unsigned)strtoul(argv[++i], NULL, 10);
        } else {
            /* Anything not taken here is left for the second pass as a channel name. */
            TakeSharedOption(argc, argv, &i, &key, &base);
        }
    }
    BaseFolder(base, folder);
    setBaseFolder(checker, folder);
    /* The int value of HKEY_CURRENT_USER, the same one vinet-demo passes. */
    setRegistryKey(checker, (int)(INT_PTR)HKEY_CURRENT_USER, key);
    setCallback(checker, window, NEWS_DONE_MESSAGE);
    hasChannels(checker); /* loads the pack: window texts and channel names */

    /* Every "--" word except --no-show also skips the word after it. "--seconds 5 news tips"
       checks news, then tips. */
    for (i = 0; i < argc; ++i) {
        MSG message;
        int done = 0, result;
        char lastMsgName[300];
        if (argv[i][0] == '-' && argv[i][1] == '-') {
            if (strcmp(argv[i], "--no-show") != 0) ++i; /* skip the option's value */
            continue;
        }
        ++checked;
        /* The same checker is reused; only the channel changes between checks. */
        setChannel(checker, argv[i]);
        printf("channel %s: checking\n", argv[i]);
        fflush(stdout);
        if (!start(checker)) {
            printf("channel %s: the check could not start\n", argv[i]);
            rc = 1;
            continue;
        }
        /* Blocks until the end message arrives, dispatching anything else meanwhile. */
        while (!done) {
            MsgWaitForMultipleObjects(0, NULL, FALSE, 100, QS_ALLINPUT);
            while (PeekMessageA(&message, NULL, 0, 0, PM_REMOVE)) {
                if (message.message == NEWS_DONE_MESSAGE) {
                    done = 1;
                    /* lParam is compared with the checker to show whether the callback names this
                       object. */
                    printf("channel %s: callback wParam=%d lParam=%s\n", argv[i], (int)message.wParam,
                           (vinet_InfoCheckHandle)message.lParam == checker ? "the checker" : "another object");
                } else {
                    DispatchMessageA(&message);
                }
            }
        }
        result = hasNewInfo(checker);
        printf("channel %s: %s\n", argv[i], result == 1 ? "new message" : "no new message");
        if (result == 1 && show) {
            if (showInfo(checker)) {
                printf("channel %s: message window shown\n", argv[i]);
                fflush(stdout);
                /* Returns after the time limit or once the window closes; abortCheck then closes a
                   window that is still open. */
                PumpWhileShown(seconds);
                abortCheck(checker); /* closes the window */
            } else {
                printf("channel %s: the message window could not be shown\n", argv[i]);
                rc = 1;
            }
        }
        /* The stored value's name is built from the channel, for example
           "InfoChannel_news_LastMsg". */
        snprintf(lastMsgName, sizeof lastMsgName, "InfoChannel_%s_LastMsg", argv[i]);
        PrintStoredDword(key, lastMsgName);
        PrintStoredDword(key, "LastInfoChannelShowTime");
        fflush(stdout);
    }
    destroy(checker);
    DestroyWindow(window);
    /* Checked after cleanup: arguments that were all options give exit code 2. */
    if (!checked) {
        fprintf(stderr, "vel_host: name at least one channel\n");
        return 2;
    }
    return rc;
}

/* --- update -------------------------------------------------------------- */

typedef vinet_UpdateManagerHandle(VINET_CALL *UmCreateFn)(void);
typedef void(VINET_CALL *UmVoidFn)(vinet_UpdateManagerHandle);
typedef void(VINET_CALL *UmSetTextFn)(vinet_UpdateManagerHandle, const char *);
typedef void(VINET_CALL *UmSetPathFn)(vinet_UpdateManagerHandle, const wchar_t *);
typedef void(VINET_CALL *UmSetKeyFn)(vinet_UpdateManagerHandle, int, const char *);
typedef int(VINET_CALL *UmCheckFn)(vinet_UpdateManagerHandle, vinet_HWND, int);
typedef int(VINET_CALL *UmQueryFn)(vinet_UpdateManagerHandle);

static int Update(int argc, char **argv) {
    UmCreateFn create = (UmCreateFn)Need("vinet_UpdateManagerCreate");
    UmVoidFn destroy = (UmVoidFn)Need("vinet_UpdateManagerDestroy");
    UmSetPathFn setBaseFolder = (UmSetPathFn)Need("vinet_UpdateManagerSetBaseFolder");
    UmSetKeyFn setRegistryKey = (UmSetKeyFn)Need("vinet_UpdateManagerSetRegistryKey");
    UmCheckFn check = (UmCheckFn)Need("vinet_UpdateManagerDoModalCheck");
    UmQueryFn exitCode = (UmQueryFn)Need("vinet_UpdateManagerGetUpdateInstallerExitCode");
    UmSetTextFn setProduct = (UmSetTextFn)Need("vinet_UpdateManagerSetProduct");
    UmSetTextFn setVersion = (UmSetTextFn)Need("vinet_UpdateManagerSetProductVersion");
    const char *key = "Software\\Velmoran\\vel_host";
    const char *base = NULL, *product = NULL, *version = NULL;
    int bits = 0, i, result;
    wchar_t folder[MAX_PATH];
    vinet_UpdateManagerHandle manager;

    /* Words that are neither options nor option values are read as the option bits, and the last
       one wins. "0x088" gives 136. */
    for (i = 0; i < argc; ++i) {
        if (TakeSharedOption(argc, argv, &i, &key, &base)) {
            continue;
        } else if (strcmp(argv[i], "--product") == 0 && i + 1 < argc) {
            product = argv[++i];
        } else if (strcmp(argv[i], "--version") == 0 && i + 1 < argc) {
            version = argv[++i];
        } else {
            char *end = NULL;
            /* A word that is not a whole number, such as a switch given last without its value,
               ends the program with 2. */
            bits = (int)strtoul(argv[i], &end, 0);
            if (!end || *end) {
                fprintf(stderr, "vel_host: not a number: %s\n", argv[i]);
                return 2;
            }
        }
    }
    BaseFolder(base, folder);
    manager = create();
    if (!manager) {
        fprintf(stderr, "vel_host: cannot create the update manager\n");
        return 2;
    }
    setRegistryKey(manager, (int)(LONG_PTR)HKEY_CURRENT_USER, key);
    setBaseFolder(manager, folder);
    if (product) setProduct(manager, product);
    if (version) setVersion(manager, version);
    /* The modal check gets no parent window. */
    result = check(manager, NULL, bits);
    printf("update check result: %d\n", result);
    if (result == 1) printf("installer exit code: %d\n", exitCode(manager));
    destroy(manager);
    /* Only result -2 gives exit code 1; every other result gives 0. */
    return result == -2 ? 1 : 0;
}

static void Usage(void) {
    fprintf(stderr,
            "usage: vel_host                  start the library, show the user's language\n"
            "       vel_host lang LCID...     language codes for Windows LCIDs\n"
            "       vel_host download URL FILE [PROXYHOST:PORT]\n"
            "                                 download URL into FILE, with a progress bar\n"
            "       vel_host news [--no-show] [--seconds N] [--key SUBKEY] [--base FOLDER] CHANNEL...\n"
            "                                 check news channels (registry key HKCU\\SUBKEY, packs in\n"
            "                                 FOLDER\\lang); show a new message for N seconds (0: until\n"
            "                                 closed)\n"
            "       vel_host update [--key SUBKEY] [--base FOLDER] [--product ID] [--version V] [OPTIONS-BITS]\n"
            "                                 modal update check; prints the result (and the\n"
            "                                 installer's exit code after result 1)\n");
}

int main(int argc, char **argv) {
    int i, rc = 0;
    g_library = LoadLibraryA("vel_rira.dll");
    if (!g_library) {
        fprintf(stderr, "vel_host: cannot load vel_rira.dll (error %lu)\n", GetLastError());
        return 2;
    }
    /* vinet_Init must return 1 before any command runs. */
    if (((InitFn)Need("vinet_Init"))() != 1) {
        fprintf(stderr, "vel_host: vinet_Init failed\n");
        return 2;
    }

    if (argc < 2) {
        printf("vel_rira.dll loaded and started.\nuser language: ");
        rc = PrintLanguage(GetUserDefaultLCID());
    } else if (strcmp(argv[1], "lang") == 0 && argc > 2) {
        /* Each LCID is handled on its own. A bad one sets rc to 1 while the rest are still
           printed, and |= keeps any failure. */
        for (i = 2; i < argc; ++i) {
            char *end = NULL;
            unsigned long lcid = strtoul(argv[i], &end, 0);
            if (!end || *end) {
                fprintf(stderr, "vel_host: not a number: %s\n", argv[i]);
                rc = 1;
                continue;
            }
            rc |= PrintLanguage(lcid);
        }
    } else if (strcmp(argv[1], "download") == 0 && (argc == 4 || argc == 5)) {
        rc = Download(argv[2], argv[3], argc == 5 ? argv[4] : NULL);
    } else if (strcmp(argv[1], "news") == 0 && argc > 2) {
        rc = News(argc - 2, argv + 2);
    } else if (strcmp(argv[1], "update") == 0) {
        /* update also runs with no arguments, with option bits 0. */
        rc = Update(argc - 2, argv + 2);
    } else {
        Usage();
        rc = 2;
    }
    FreeLibrary(g_library);
    return rc;
}
