/*
 * vinet-demo - a small application that uses vel_rira.dll the way a product
 * does: LoadLibrary, GetProcAddress and the exported functions. One menu
 * entry per capability; a log pane shows each call and what it returned.
 *
 * Settings come from vinet-demo.ini beside the program (section "demo"):
 *   product, version, edition   the product's identity (vinet-demo, 1.0, std)
 *   registryKey                 under HKEY_CURRENT_USER
 *                               (Software\Velmoran\vinet-demo)
 *   lang                        language code ("" = the user's language)
 *   channels                    news channels, comma-separated (news,tips)
 *   name.CHANNEL, desc.CHANNEL  a channel's name and description in the
 *                               configuration dialog (the id, nothing)
 *   updateOptions               option bits of the modal update check
 *                               (0x088: result messages, Settings button)
 *   downloadURL, downloadFile   what "Download a file" fetches, and where
 *                               (the file name is taken beside the program)
 * The service's address is the library's own setting (vel_rira.ini).
 *
 *   vinet-demo [/run ENTRY] [/quit SECONDS] [/log FILE]
 * /run starts one entry at start-up (news, config, update, auto, download);
 * /quit closes the window after that many seconds; /log appends each line
 * of the log pane to FILE as well (for scripted tours, which read what each
 * call returned from there).
 * An export that the library lacks is logged as "not available".
 */
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>
#include <shellapi.h>

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#define VINET_API
#include "vel_rira.h"

/* This is HKEY_CURRENT_USER's predefined handle value written as an int, because the
   SetRegistryKey setters take the root key as an int. vel_host passes the same value by casting
   HKEY_CURRENT_USER itself. */
#define HKCU_AS_32BIT ((int)0x80000001)

/* Menu command ids start at 100 and child control ids at 200, so they never collide. Timer ids
   only have to differ from each other. The two WM_APP messages are the ones the library is told to
   post to the main window when a news check or a download ends. */
enum {
    ID_NEWS_CHECK = 100,
    ID_NEWS_CONFIG,
    ID_UPDATE_CHECK,
    ID_AUTO_MODE,
    ID_DOWNLOAD,
    ID_CLEAR_LOG,
    ID_EXIT,
    ID_LOG = 200,
    ID_PROGRESS,
    TIMER_PROGRESS = 1,
    TIMER_QUIT = 2,
    TIMER_RUN = 3,
    WM_NEWS_DONE = WM_APP + 1,
    WM_DOWNLOAD_DONE = WM_APP + 2,
    UPDATE_OPTIONS_DEFAULT = 0x088,
    MAX_CHANNELS = 16,
    /* SETTING_CHARS is the size of every narrow setting buffer and of the wide buffers ReadSetting
       reads through, so a stored value is cut to 511 characters. */
    SETTING_CHARS = 512
};

/* --- the library's exports, looked up one by one --------------------------- */

typedef void *(VINET_CALL *CreateFn)(void);
/* Every export is fetched with GetProcAddress and cast to one of these types. The type chosen at
   each call site must therefore match the export's own parameters, and the compiler does not check
   it. */
typedef void(VINET_CALL *DestroyFn)(void *);
typedef void(VINET_CALL *SetTextFn)(void *, const char *);
typedef void(VINET_CALL *SetWideFn)(void *, const wchar_t *);
typedef void(VINET_CALL *SetKeyFn)(void *, int, const char *);
typedef void(VINET_CALL *SetWindowFn)(void *, vinet_HWND);
typedef void(VINET_CALL *SetCallbackFn)(void *, vinet_HWND, unsigned int);
typedef void(VINET_CALL *AddChannelFn)(void *, const char *, const wchar_t *, const wchar_t *);
typedef const wchar_t *(VINET_CALL *GetTextFn)(void *, int);
typedef int(VINET_CALL *QueryFn)(void *);
typedef int(VINET_CALL *ModalFn)(void *, vinet_HWND, int);
typedef void(VINET_CALL *ConfigFn)(void *, vinet_HWND);
typedef int(VINET_CALL *InitFn)(void);

/* Stays null when LoadLibrary failed. Export then reports each lookup as not available, so every
   menu entry only logs and returns. */
static HMODULE g_library;
/* g_main is set during WM_CREATE. g_log is the read-only edit that Log appends to, and g_progress
   is the download bar below it. */
static HWND g_main, g_log, g_progress;
/* Empty unless /log was given; Log writes to the file only when this is non-empty. */
static wchar_t g_logFile[MAX_PATH];

/* Filled once by ReadSettings before the window exists. The narrow strings are handed to the
   library as they are. */
static struct {
    char product[SETTING_CHARS], version[SETTING_CHARS], edition[SETTING_CHARS];
    char registryKey[SETTING_CHARS], lang[SETTING_CHARS], channels[SETTING_CHARS];
    char downloadURL[SETTING_CHARS];
    wchar_t downloadFile[MAX_PATH];
    int updateOptions;
} g_settings;

/* The first two are created on first use and kept until exit. g_download is non-null only while a
   download runs, and StartDownload refuses a second one while it is set. */
static void *g_infoCheck, *g_updateManager, *g_download;

/* Builds one line from the printf-style arguments and appends it to the log pane. When /log named
   a file, the same line is also appended to that file in the ANSI code page, with its "\r\n". */
static void Log(const char *format, ...) {
    char line[1024];
    wchar_t wide[1024];
    va_list args;
    int length;
    va_start(args, format);
    /* _vsnprintf may leave the buffer unterminated when the text is cut. The terminator is
       therefore written by hand at index 1021, which leaves room for "\r\n" and the final NUL
       (1021 + 2 = 1023). */
    _vsnprintf(line, sizeof line - 3, format, args);
    va_end(args);
    line[sizeof line - 3] = '\0';
    strcat(line, "\r\n");
    MultiByteToWideChar(CP_ACP, 0, line, -1, wide, 1024);
    length = GetWindowTextLengthW(g_log);
    /* Putting the caret at the end and replacing the empty selection appends the line without
       rewriting the whole text. ES_AUTOVSCROLL then keeps the newest line in view. */
    SendMessageW(g_log, EM_SETSEL, (WPARAM)length, (LPARAM)length);
    SendMessageW(g_log, EM_REPLACESEL, FALSE, (LPARAM)wide);
    if (g_logFile[0]) {
        /* Opened for each line, so a reader sees every line as soon as it is
         * logged, even while a modal dialog of the library is open. */
        HANDLE file = CreateFileW(g_logFile, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
        DWORD written;
        if (file != INVALID_HANDLE_VALUE) {
            /* The narrow line is written, not the wide one, so the file holds ANSI text with CRLF
               line ends. */
            WriteFile(file, line, (DWORD)strlen(line), &written, NULL);
            CloseHandle(file);
        }
    }
}

/* The export, or null after logging that this library lacks it. */
static FARPROC Export(const char *name) {
    /* The name is looked up again on each call. A missing export is therefore logged every time a
       feature that needs it is used. With no library loaded, every lookup is reported as not
       available. */
    FARPROC proc = g_library ? GetProcAddress(g_library, name) : NULL;
    if (!proc) Log("%s: not available", name);
    return proc;
}

/* --- settings ------------------------------------------------------------- */

static void FolderOfProgram(wchar_t *folder) {
    /* The caller's buffer must hold MAX_PATH characters. A failed or cut path (length 0, or
       MAX_PATH) leaves the folder empty, so names built from it carry no folder. Otherwise the
       last backslash is kept: "C:\tools\vinet-demo.exe" gives "C:\tools\", and callers append a
       file name directly. */
    DWORD length = GetModuleFileNameW(NULL, folder, MAX_PATH);
    wchar_t *slash;
    if (length == 0 || length >= MAX_PATH) length = 0;
    folder[length] = L'\0';
    slash = wcsrchr(folder, L'\\');
    if (slash) slash[1] = L'\0';
    else folder[0] = L'\0';
}

/* Reads key from section "demo" through the wide profile API. The value must hold SETTING_CHARS
   bytes. If the result does not fit that many bytes in the ANSI code page, value becomes empty
   rather than partial. */
static void ReadSetting(const wchar_t *ini, const char *key, const char *fallback, char *value) {
    wchar_t wideKey[64], wideFallback[SETTING_CHARS], wideValue[SETTING_CHARS];
    MultiByteToWideChar(CP_ACP, 0, key, -1, wideKey, 64);
    MultiByteToWideChar(CP_ACP, 0, fallback, -1, wideFallback, SETTING_CHARS);
    GetPrivateProfileStringW(L"demo", wideKey, wideFallback, wideValue, SETTING_CHARS, ini);
    if (!WideCharToMultiByte(CP_ACP, 0, wideValue, -1, value, SETTING_CHARS, NULL, NULL)) value[0] = '\0';
}

/* Kept after ReadSettings because InfoCheck reads the per-channel name and desc keys from it
   later. The 16 extra characters fit "vinet-demo.ini" (14) and the NUL after a folder of full
   length. */
static wchar_t g_iniPath[MAX_PATH + 16];

static void ReadSettings(void) {
    wchar_t folder[MAX_PATH], *ini = g_iniPath, file[MAX_PATH];
    char number[SETTING_CHARS], fileName[SETTING_CHARS];
    FolderOfProgram(folder);
    /* _snwprintf does not terminate a cut result, hence the explicit NUL in the last element. */
    _snwprintf(ini, MAX_PATH + 16, L"%lsvinet-demo.ini", folder);
    ini[MAX_PATH + 15] = L'\0';
    ReadSetting(ini, "product", "vinet-demo", g_settings.product);
    ReadSetting(ini, "version", "1.0", g_settings.version);
    ReadSetting(ini, "edition", "std", g_settings.edition);
    ReadSetting(ini, "registryKey", "Software\\Velmoran\\vinet-demo", g_settings.registryKey);
    ReadSetting(ini, "lang", "", g_settings.lang);
    ReadSetting(ini, "channels", "news,tips", g_settings.channels);
    ReadSetting(ini, "downloadURL", "", g_settings.downloadURL);
    ReadSetting(ini, "updateOptions", "0x088", number);
    /* strtoul with base 0 accepts "0x088", "136" and "0210" alike, all 136. The mask keeps the low
       12 bits, so "0x1088" also becomes 0x088. */
    g_settings.updateOptions = (int)(strtoul(number, NULL, 0) & 0xFFF);
    /* Only a file name: the download lands beside the program. */
    ReadSetting(ini, "downloadFile", "download.bin", fileName);
    /* Any separator or drive colon, an empty name or ".." falls back to the default, so the file
       always lands in the program's own folder. For example "..\x.bin" contains a backslash and
       becomes "download.bin". */
    if (strpbrk(fileName, "\\/:") || !fileName[0] || strcmp(fileName, "..") == 0) strcpy(fileName, "download.bin");
    MultiByteToWideChar(CP_ACP, 0, fileName, -1, file, MAX_PATH);
    _snwprintf(g_settings.downloadFile, MAX_PATH, L"%ls%ls", folder, file);
    /* The same manual termination as for the ini path, for a folder plus name that reaches
       MAX_PATH. */
    g_settings.downloadFile[MAX_PATH - 1] = L'\0';
}

/* The product's identity on a news checker or an update manager: the nine
 * shared setters take either handle under either name. */
static void SetIdentity(const char *family, void *handle) {
    /* The order matches values[0..3]: product, version, edition, language. */
    static const char *const setters[] = {"SetProduct", "SetProductVersion", "SetProductEdition",
                                          "SetProductLang"};
    const char *values[4];
    char name[80];
    SetTextFn setText;
    SetKeyFn setKey;
    int i;
    values[0] = g_settings.product;
    values[1] = g_settings.version;
    values[2] = g_settings.edition;
    values[3] = g_settings.lang;
    for (i = 0; i < 4; ++i) {
        if (!values[i][0]) continue;  /* an empty language: the user's own */
        /* For family "UpdateManager" and i = 1 this builds "vinet_UpdateManagerSetProductVersion".
           A missing setter is logged and skipped, and the others are still applied. */
        _snprintf(name, sizeof name, "vinet_%s%s", family, setters[i]);
        if ((setText = (SetTextFn)Export(name)) != NULL) setText(handle, values[i]);
    }
    _snprintf(name, sizeof name, "vinet_%sSetRegistryKey", family);
    /* The registry key is always set, under HKEY_CURRENT_USER, even when the setting is empty. */
    if ((setKey = (SetKeyFn)Export(name)) != NULL) setKey(handle, HKCU_AS_32BIT, g_settings.registryKey);
}

/* --- the objects ---------------------------------------------------------- */

static void *InfoCheck(void) {
    char list[SETTING_CHARS], *channel, *next;
    wchar_t wide[SETTING_CHARS];
    CreateFn create;
    AddChannelFn addChannel;
    SetCallbackFn setCallback;
    SetWindowFn setParent;
    int count = 0;
    /* Identity, windows and channels are applied only when the checker is created; later calls
       return the cached handle unchanged. A failed create leaves g_infoCheck null, so the next
       call tries again. */
    if (g_infoCheck) return g_infoCheck;
    if ((create = (CreateFn)Export("vinet_InfoCheckCreate")) == NULL) return NULL;
    g_infoCheck = create();
    Log("vinet_InfoCheckCreate() = %p", g_infoCheck);
    if (!g_infoCheck) return NULL;
    SetIdentity("InfoCheck", g_infoCheck);
    /* The parent is for the library's own windows. The callback makes the checker post
       WM_NEWS_DONE to the main window, whose wParam OnNewsDone reads. */
    if ((setParent = (SetWindowFn)Export("vinet_InfoCheckSetParentWindow")) != NULL)
        setParent(g_infoCheck, g_main);
    if ((setCallback = (SetCallbackFn)Export("vinet_InfoCheckSetCallbackWindow")) != NULL)
        setCallback(g_infoCheck, g_main, WM_NEWS_DONE);
    /* The channels the product offers, for the configuration dialog. */
    addChannel = (AddChannelFn)Export("vinet_InfoCheckAddChannelInfo");
    /* Copied because the split writes NULs into the list. g_settings.channels stays whole for
       CheckNews. */
    strcpy(list, g_settings.channels);
    /* "news,tips" yields "news" then "tips". A trailing comma leaves an empty tail that ends the
       loop. At most 16 channels are taken, and count advances even when addChannel is missing. */
    for (channel = list; channel && *channel && count < MAX_CHANNELS; channel = next, ++count) {
        next = strchr(channel, ',');
        if (next) *next++ = '\0';
        if (addChannel) {
            char key[80], name[SETTING_CHARS], description[SETTING_CHARS];
            wchar_t wideDescription[SETTING_CHARS];
            /* %.64s caps the id so that "name." or "desc." plus the id always fits the 80-byte
               key. */
            _snprintf(key, sizeof key, "name.%.64s", channel);
            key[sizeof key - 1] = '\0';
            /* A channel without a name.ID entry is shown under its id, and one without desc.ID
               gets an empty description. */
            ReadSetting(g_iniPath, key, channel, name);
            _snprintf(key, sizeof key, "desc.%.64s", channel);
            key[sizeof key - 1] = '\0';
            ReadSetting(g_iniPath, key, "", description);
            MultiByteToWideChar(CP_ACP, 0, name, -1, wide, SETTING_CHARS);
            MultiByteToWideChar(CP_ACP, 0, description, -1, wideDescription, SETTING_CHARS);
            addChannel(g_infoCheck, channel, wide, wideDescription);
        }
    }
    return g_infoCheck;
}

static void *UpdateManager(void) {
    CreateFn create;
    /* Cached like the news checker: identity is applied once, and a null result lets a later call
       retry. */
    if (g_updateManager) return g_updateManager;
    if ((create = (CreateFn)Export("vinet_UpdateManagerCreate")) == NULL) return NULL;
    g_updateManager = create();
    Log("vinet_UpdateManagerCreate() = %p", g_updateManager);
    if (g_updateManager) SetIdentity("UpdateManager", g_updateManager);
    return g_updateManager;
}

/* --- the menu's entries -------------------------------------------------- */

static void CheckNews(void) {
    /* Only the first configured channel is checked; "news,tips" checks "news". */
    char first[SETTING_CHARS], *comma;
    SetTextFn setChannel;
    QueryFn start;
    void *check = InfoCheck();
    if (!check) return;
    strcpy(first, g_settings.channels);
    if ((comma = strchr(first, ',')) != NULL) *comma = '\0';
    if ((setChannel = (SetTextFn)Export("vinet_InfoCheckSetChannelID")) != NULL) setChannel(check, first);
    if ((start = (QueryFn)Export("vinet_InfoCheckStart")) == NULL) return;
    /* start runs inside Log's argument list, so its return value is logged with it. The result of
       the check itself arrives later as WM_NEWS_DONE. */
    Log("vinet_InfoCheckStart() on channel \"%s\" = %d (the answer comes as a message)", first, start(check));
}

/* A non-zero wParam means the channel has a new message. It is shown through g_infoCheck, the
   checker on which InfoCheck registered this message. */
static void OnNewsDone(WPARAM newInfo) {
    QueryFn showInfo;
    Log("news check ended: %s", newInfo ? "a new message" : "nothing new");
    if (!newInfo || (showInfo = (QueryFn)Export("vinet_InfoCheckShowInfo")) == NULL) return;
    Log("vinet_InfoCheckShowInfo() = %d", showInfo(g_infoCheck));
}

static void ConfigureChannels(void) {
    ConfigFn doConfig;
    void *check = InfoCheck();
    /* The dialog is modal, so doConfig returns only when it closes. Because Log appends to the
       file per line, a script reading it sees "..." while the dialog is open and "returned" after. */
    if (!check || (doConfig = (ConfigFn)Export("vinet_InfoCheckDoConfig")) == NULL) return;
    Log("vinet_InfoCheckDoConfig() ...");
    doConfig(check, g_main);
    Log("vinet_InfoCheckDoConfig() returned");
}

static void CheckForUpdate(void) {
    /* Indexed by result + 2 for results -2 to 5. For example, result 3 picks results[5], "the
       mediator took over: the application must close". */
    static const char *const results[] = {"error", "no update for this product", "nothing installed",
                                          "the installer ran and ended", "the mediator took over",
                                          "the mediator took over: the application must close",
                                          "goes on in the background", "not due"};
    ModalFn doModalCheck;
    QueryFn exitCode;
    int result;
    void *manager = UpdateManager();
    if (!manager || (doModalCheck = (ModalFn)Export("vinet_UpdateManagerDoModalCheck")) == NULL) return;
    Log("vinet_UpdateManagerDoModalCheck(options 0x%03X) ...", g_settings.updateOptions);
    /* Blocks until the check ends; the options are the 12-bit value from the ini file. */
    result = doModalCheck(manager, g_main, g_settings.updateOptions);
    Log("vinet_UpdateManagerDoModalCheck() = %d (%s)", result,
        result >= -2 && result <= 5 ? results[result + 2] : "unknown");
    /* The installer's exit code is asked for only after result 1, the case in which the installer
       ran and ended. */
    if (result == 1 && (exitCode = (QueryFn)Export("vinet_UpdateManagerGetUpdateInstallerExitCode")) != NULL)
        Log("vinet_UpdateManagerGetUpdateInstallerExitCode() = %d", exitCode(manager));
    /* WM_CLOSE is posted rather than the window destroyed at once, so the current command handler
       returns first. */
    if (result == 3) {
        Log("closing, as the update asks");
        PostMessageW(g_main, WM_CLOSE, 0, 0);
    }
}

static void AutomaticMode(void) {
    /* Indexed by result + 2 for results -2 to 1. Result -1 maps to results[1], "an update was
       installed: close", which also closes the window. */
    static const char *const results[] = {"no language pack", "an update was installed: close",
                                          "started", "not checked: too soon"};
    QueryFn startAllAuto;
    int result;
    void *check = InfoCheck();
    if (!check || (startAllAuto = (QueryFn)Export("vinet_InfoCheckStartAllAuto")) == NULL) return;
    result = startAllAuto(check);
    Log("vinet_InfoCheckStartAllAuto() = %d (%s)", result,
        result >= -2 && result <= 1 ? results[result + 2] : "unknown");
    if (result == -1) PostMessageW(g_main, WM_CLOSE, 0, 0);
}

static void StartDownload(void) {
    CreateFn create;
    SetTextFn setURL;
    SetWideFn setFile;
    SetCallbackFn setCallback;
    QueryFn start;
    int started;
    if (!g_settings.downloadURL[0]) {
        Log("download: no downloadURL in vinet-demo.ini");
        return;
    }
    if (g_download) {
        Log("download: one is running");
        return;
    }
    /* All five exports are resolved before anything is created, so a partial set never leaves an
       object that cannot be started. */
    if ((create = (CreateFn)Export("vinet_HTTPDownloadCreate")) == NULL ||
        (setURL = (SetTextFn)Export("vinet_HTTPDownloadSetURL")) == NULL ||
        (setFile = (SetWideFn)Export("vinet_HTTPDownloadSetDestFile")) == NULL ||
        (setCallback = (SetCallbackFn)Export("vinet_HTTPDownloadSetCallbackWindow")) == NULL ||
        (start = (QueryFn)Export("vinet_HTTPDownloadStart")) == NULL)
        return;
    g_download = create();
    if (!g_download) {
        Log("vinet_HTTPDownloadCreate() = null");
        return;
    }
    setURL(g_download, g_settings.downloadURL);
    setFile(g_download, g_settings.downloadFile);
    setCallback(g_download, g_main, WM_DOWNLOAD_DONE);
    started = start(g_download);
    Log("vinet_HTTPDownloadStart(%s) = %d", g_settings.downloadURL, started);
    /* Only a started download resets the bar and starts the 100 ms timer. The bar's range of 0 to
       10000 is set in WM_CREATE. */
    if (started) {
        SendMessageW(g_progress, PBM_SETPOS, 0, 0);
        SetTimer(g_main, TIMER_PROGRESS, 100, NULL);
    }
}

static void ShowDownloadProgress(void) {
    /* Looked up with GetProcAddress rather than Export, so a missing export is not logged on every
       timer tick. */
    QueryFn progress = (QueryFn)GetProcAddress(g_library, "vinet_HTTPDownloadGetProgress");
    int value;
    if (!g_download || !progress) return;
    value = progress(g_download);
    /* A negative progress leaves the bar where it is. */
    if (value >= 0) SendMessageW(g_progress, PBM_SETPOS, (WPARAM)value, 0);
}

/* A non-zero wParam means the download completed. The timer is killed before the handle is
   destroyed, so no tick reads a destroyed download. One last read then shows the final position.
   Clearing g_download lets StartDownload run again. */
static void OnDownloadDone(WPARAM complete) {
    DestroyFn destroy = (DestroyFn)Export("vinet_HTTPDownloadDestroy");
    KillTimer(g_main, TIMER_PROGRESS);
    ShowDownloadProgress();
    Log("download ended: %s", complete ? "complete" : "failed or aborted");
    if (destroy && g_download) destroy(g_download);
    g_download = NULL;
}

/* Entry names must match exactly, in lower case. */
static void RunEntry(const char *entry) {
    if (strcmp(entry, "news") == 0) CheckNews();
    else if (strcmp(entry, "config") == 0) ConfigureChannels();
    else if (strcmp(entry, "update") == 0) CheckForUpdate();
    else if (strcmp(entry, "auto") == 0) AutomaticMode();
    else if (strcmp(entry, "download") == 0) StartDownload();
    else Log("/run %s: no such entry (news, config, update, auto, download)", entry);
}

/* --- the window ----------------------------------------------------------- */

/* Menu text from the library, or the fallback when it gives none. */
static const wchar_t *MenuText(const char *exportName, void *handle, const wchar_t *fallback) {
    /* The text is asked for with argument 1, which the log lines call title case. The returned
       text is borrowed from the library. Null is logged as a missing language pack, and a text
       that does not fit the 256-byte narrow buffer is logged as too long. An empty or null text
       yields the fallback. */
    GetTextFn getText;
    const wchar_t *text;
    char narrow[256];
    if (!handle || (getText = (GetTextFn)Export(exportName)) == NULL) return fallback;
    text = getText(handle, 1);
    if (!text) Log("%s(title case) = null (no language pack)", exportName);
    else if (WideCharToMultiByte(CP_ACP, 0, text, -1, narrow, sizeof narrow, NULL, NULL))
        Log("%s(title case) = \"%s\"", exportName, narrow);
    else Log("%s(title case) = a text too long to log", exportName);
    return text && text[0] ? text : fallback;
}

/* InfoCheck and UpdateManager create their objects here at start-up, so this must run after the
   library is loaded and vinet_Init has run. Without the library both return null and the fallback
   texts are used. */
static void BuildMenu(void) {
    HMENU bar = CreateMenu(), news = CreatePopupMenu(), update = CreatePopupMenu();
    HMENU file = CreatePopupMenu();
    wchar_t config[256], check[256];
    /* Copied at once: the borrowed texts change with the next call. */
    lstrcpynW(config, MenuText("vinet_InfoCheckGetConfigureChannelsText", InfoCheck(), L"Configure Channels..."), 256);
    /* lstrcpynW cuts a longer text to 255 characters plus the NUL. */
    lstrcpynW(check, MenuText("vinet_UpdateManagerGetCheckForUpdateText", UpdateManager(), L"Check for Update..."), 256);
    AppendMenuW(file, MF_STRING, ID_DOWNLOAD, L"&Download a File");
    AppendMenuW(file, MF_STRING, ID_CLEAR_LOG, L"&Clear the Log");
    AppendMenuW(file, MF_SEPARATOR, 0, NULL);
    AppendMenuW(file, MF_STRING, ID_EXIT, L"E&xit");
    AppendMenuW(news, MF_STRING, ID_NEWS_CHECK, L"&Check News");
    AppendMenuW(news, MF_STRING, ID_NEWS_CONFIG, config);
    AppendMenuW(news, MF_SEPARATOR, 0, NULL);
    AppendMenuW(news, MF_STRING, ID_AUTO_MODE, L"&Automatic Start-up Mode");
    AppendMenuW(update, MF_STRING, ID_UPDATE_CHECK, check);
    AppendMenuW(bar, MF_POPUP, (UINT_PTR)file, L"&File");
    AppendMenuW(bar, MF_POPUP, (UINT_PTR)news, L"&News");
    AppendMenuW(bar, MF_POPUP, (UINT_PTR)update, L"&Update");
    /* The popups are attached to the bar and the bar to the window, so they are destroyed with the
       window. */
    SetMenu(g_main, bar);
}

/* The bar takes the bottom 18 pixels and the log the rest. A client area 362 pixels high gives a
   log 344 high, with the bar at y = 344. */
static void Layout(int width, int height) {
    const int bar = 18;
    MoveWindow(g_log, 0, 0, width, height - bar, TRUE);
    MoveWindow(g_progress, 0, height - bar, width, bar, TRUE);
}

/* Up to 31 characters and the NUL; empty unless /run was given. */
static char g_runEntry[32];

static LRESULT CALLBACK MainProc(HWND window, UINT message, WPARAM w, LPARAM l) {
    switch (message) {
    case WM_CREATE:
        /* Set here because CreateWindowExW has not yet returned, and Log and the child windows
           need the handle. */
        g_main = window;
        g_log = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"",
                                WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_READONLY |
                                    ES_AUTOVSCROLL,
                                0, 0, 0, 0, window, (HMENU)ID_LOG, NULL, NULL);
        SendMessageW(g_log, WM_SETFONT, (WPARAM)GetStockObject(ANSI_FIXED_FONT), FALSE);
        g_progress = CreateWindowExW(0, PROGRESS_CLASSW, L"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, window,
                                     (HMENU)ID_PROGRESS, NULL, NULL);
        /* The range 0 to 10000 matches the library's progress values, which vel_host prints
           divided by 100 as a percentage. */
        SendMessageW(g_progress, PBM_SETRANGE32, 0, 10000);
        return 0;
    case WM_SIZE:
        Layout(LOWORD(l), HIWORD(l));
        return 0;
    case WM_COMMAND:
        switch (LOWORD(w)) {
        case ID_NEWS_CHECK: CheckNews(); break;
        case ID_NEWS_CONFIG: ConfigureChannels(); break;
        case ID_UPDATE_CHECK: CheckForUpdate(); break;
        case ID_AUTO_MODE: AutomaticMode(); break;
        case ID_DOWNLOAD: StartDownload(); break;
        case ID_CLEAR_LOG: SetWindowTextW(g_log, L""); break;
        /* Exit destroys the window directly, without a WM_CLOSE. */
        case ID_EXIT: DestroyWindow(window); break;
        }
        return 0;
    case WM_TIMER:
        if (w == TIMER_PROGRESS) ShowDownloadProgress();
        else if (w == TIMER_QUIT) DestroyWindow(window);
        else if (w == TIMER_RUN) {
            /* Killed first so the entry runs once. Because it runs from the message loop, the
               window is already shown when the entry starts. */
            KillTimer(window, TIMER_RUN);
            RunEntry(g_runEntry);
        }
        return 0;
    case WM_NEWS_DONE:
        OnNewsDone(w);
        return 0;
    case WM_DOWNLOAD_DONE:
        OnDownloadDone(w);
        return 0;
    case WM_DESTROY:
        /* Ends the message loop in WinMain, which returns this 0. */
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, w, l);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show) {
    WNDCLASSW windowClass;
    MSG message;
    int count = 0, i, quitSeconds = 0;
    wchar_t **words = CommandLineToArgvW(GetCommandLineW(), &count);
    InitFn init;
    DestroyFn destroy;
    (void)previous, (void)commandLine;

    /* i + 1 < count makes sure a value follows each switch. Unknown words are skipped one by one,
       and a switch given last, without a value, is ignored. */
    for (i = 1; words && i + 1 < count; ++i) {
        if (lstrcmpiW(words[i], L"/run") == 0) {
            /* Converted to ANSI and cut to 31 characters. */
            WideCharToMultiByte(CP_ACP, 0, words[++i], -1, g_runEntry, sizeof g_runEntry, NULL, NULL);
            g_runEntry[sizeof g_runEntry - 1] = '\0';
        } else if (lstrcmpiW(words[i], L"/quit") == 0) {
            /* A value that is not a number gives 0, and then no quit timer is set. */
            quitSeconds = _wtoi(words[++i]);
        } else if (lstrcmpiW(words[i], L"/log") == 0) {
            lstrcpynW(g_logFile, words[++i], MAX_PATH);
        }
    }
    /* Read before the window exists, so the first log line can show the settings, and so that
       g_iniPath is ready for InfoCheck. */
    ReadSettings();

    ZeroMemory(&windowClass, sizeof windowClass);
    windowClass.lpfnWndProc = MainProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(NULL, (LPCWSTR)IDC_ARROW);
    windowClass.hIcon = LoadIconW(NULL, (LPCWSTR)IDI_APPLICATION);
    windowClass.hbrBackground = (HBRUSH)(COLOR_WINDOW + 1);
    windowClass.lpszClassName = L"vinet-demo";
    RegisterClassW(&windowClass);
    if (!CreateWindowExW(0, L"vinet-demo", L"Vinet Demo", WS_OVERLAPPEDWINDOW, 40, 40, 640, 400, NULL,
                         NULL, instance, NULL))
        return 1;

    /* g_log exists at this point, because WM_CREATE ran inside CreateWindowExW. */
    Log("vinet-demo: product %s %s, edition %s, key HKCU\\%s, language %s", g_settings.product,
        g_settings.version, g_settings.edition, g_settings.registryKey,
        g_settings.lang[0] ? g_settings.lang : "(the user's)");
    /* The library is loaded after the window, so a failure can be reported in the log pane. */
    g_library = LoadLibraryW(L"vel_rira.dll");
    if (!g_library) Log("LoadLibrary(vel_rira.dll) failed: error %lu", GetLastError());
    else if ((init = (InitFn)Export("vinet_Init")) != NULL) Log("vinet_Init() = %d", init());
    BuildMenu();
    ShowWindow(g_main, show);
    UpdateWindow(g_main);
    /* The 300 ms delay lets the window show and paint before the entry starts. */
    if (g_runEntry[0]) SetTimer(g_main, TIMER_RUN, 300, NULL);
    if (quitSeconds > 0) SetTimer(g_main, TIMER_QUIT, (UINT)quitSeconds * 1000, NULL);

    /* GetMessageW returns 0 for WM_QUIT and -1 on an error; the > 0 test ends the loop on both. */
    while (GetMessageW(&message, NULL, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    /* Looked up without Export because the log pane is gone by now. The download is released
       first, then the checker, then the manager. */
    if (g_download && (destroy = (DestroyFn)GetProcAddress(g_library, "vinet_HTTPDownloadDestroy")) != NULL)
        destroy(g_download);
    if (g_infoCheck && (destroy = (DestroyFn)GetProcAddress(g_library, "vinet_InfoCheckDestroy")) != NULL)
        destroy(g_infoCheck);
    if (g_updateManager && (destroy = (DestroyFn)GetProcAddress(g_library, "vinet_UpdateManagerDestroy")) != NULL)
        destroy(g_updateManager);
    /* The wParam of WM_QUIT, which is 0 as posted by PostQuitMessage(0). */
    return (int)message.wParam;
}
