/*
 * consumer - an application built against the unpacked release package
 * with find_package(vel_rira), linked through the package's import library
 * (no LoadLibrary), run beside the package's DLL and language packs.
 *
 *   consumer MISSING_URL
 *
 * MISSING_URL: an address on a loopback server that answers 404. Prints
 * one "ok"/"FAIL" line per check and exits with the number of failures.
 */
#include <windows.h>
#include <objbase.h>

#include <stdio.h>
#include <string.h>
#include <wchar.h>

#include "vel_rira.h"

#ifndef VEL_EXPECTED_VERSION
#error "VEL_EXPECTED_VERSION: the version find_package reported"
#endif

static int g_failures;

static void Check(int ok, const char *what, const char *detail) {
    printf("%s - %s%s%s\n", ok ? "ok" : "FAIL", what, detail && *detail ? ": " : "", detail ? detail : "");
    if (!ok) {
        ++g_failures;
    }
}

/* The version as people read it, the way the build derives it from the
 * version record: major.minor, then the third and fourth numbers only when
 * they are not 0. */
static void VersionText(DWORD ms, DWORD ls, char *out, size_t size) {
    unsigned major = HIWORD(ms), minor = LOWORD(ms), patch = HIWORD(ls), build = LOWORD(ls);
    if (build != 0) {
        snprintf(out, size, "%u.%u.%u.%u", major, minor, patch, build);
    } else if (patch != 0) {
        snprintf(out, size, "%u.%u.%u", major, minor, patch);
    } else {
        snprintf(out, size, "%u.%u", major, minor);
    }
}

/* The version record of the vel_rira.dll this program loaded, against the
 * version of the package that find_package found. */
static void CheckVersionRecord(void) {
    wchar_t path[MAX_PATH];
    /* The import library has loaded the DLL before main runs, so this finds it without adding a
       reference, and no FreeLibrary is needed. */
    HMODULE module = GetModuleHandleW(L"vel_rira.dll");
    char detail[200] = "";
    int ok = 0;
    if (module && GetModuleFileNameW(module, path, MAX_PATH) > 0) {
        DWORD ignored = 0;
        /* A size of 0 means the file has no version resource; data then stays NULL and the check
           reports "no version record". */
        DWORD size = GetFileVersionInfoSizeW(path, &ignored);
        void *data = size ? HeapAlloc(GetProcessHeap(), 0, size) : NULL;
        VS_FIXEDFILEINFO *fixed = NULL;
        wchar_t *text = NULL;
        UINT length = 0;
        if (data && GetFileVersionInfoW(path, 0, size, data) &&
            VerQueryValueW(data, L"\\", (void **)&fixed, &length) && fixed) {
            /* textVersion starts empty, so a missing string entry compares unequal to the package
               version instead of leaving garbage in the buffer. */
            char fileVersion[64], productVersion[64], textVersion[64] = "";
            VersionText(fixed->dwFileVersionMS, fixed->dwFileVersionLS, fileVersion, sizeof fileVersion);
            VersionText(fixed->dwProductVersionMS, fixed->dwProductVersionLS, productVersion,
                        sizeof productVersion);
            if (VerQueryValueW(data, L"\\StringFileInfo\\040904b0\\FileVersion", (void **)&text, &length) &&
                text) {
                WideCharToMultiByte(CP_UTF8, 0, text, -1, textVersion, sizeof textVersion, NULL, NULL);
            }
            /* All three forms must match: the two numeric versions and the string-table text. */
            ok = strcmp(fileVersion, VEL_EXPECTED_VERSION) == 0 &&
                 strcmp(productVersion, VEL_EXPECTED_VERSION) == 0 &&
                 strcmp(textVersion, VEL_EXPECTED_VERSION) == 0;
            snprintf(detail, sizeof detail, "FILEVERSION %s, PRODUCTVERSION %s, FileVersion \"%s\", package %s",
                     fileVersion, productVersion, textVersion, VEL_EXPECTED_VERSION);
        } else {
            snprintf(detail, sizeof detail, "no version record");
        }
        /* The buffer is freed on both the success and the "no version record" paths. */
        if (data) {
            HeapFree(GetProcessHeap(), 0, data);
        }
    } else {
        snprintf(detail, sizeof detail, "vel_rira.dll is not loaded");
    }
    Check(ok, "version record matches the package version", detail);
}

static void CheckLanguageCodes(void) {
    static const struct {
        vinet_LCID lcid;
        const char *code;
    } cases[] = {
        {0x0409, "en-us"},
        {0x0407, "de-de"},
        {0x0c0a, "es-es"},
    };
    /* The element count is computed from the array, so adding a pair to the table adds a check
       with no other change. */
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        /* The returned string belongs to the caller and is released with the COM task allocator
           below; CoTaskMemFree also accepts NULL, so a failed lookup needs no separate branch. */
        char *code = vinet_LCIDToLangID(cases[i].lcid);
        char what[64], detail[64];
        snprintf(what, sizeof what, "vinet_LCIDToLangID(0x%04lx)", (unsigned long)cases[i].lcid);
        snprintf(detail, sizeof detail, "\"%s\", expected \"%s\"", code ? code : "(null)", cases[i].code);
        /* A NULL result counts as a failure, and the detail prints "(null)" in place of the code. */
        Check(code && strcmp(code, cases[i].code) == 0, what, detail);
        CoTaskMemFree(code);
    }
}

/* The menu texts come from the packs in lang/ beside the DLL. */
static void CheckLanguagePacks(void) {
    static const struct {
        const char *lang;
        const wchar_t *configure;
        const wchar_t *checkForUpdate;
    } cases[] = {
        {"en-us", L"Configure News Channels", L"Check Online for Update"},
        {"de-de", L"Nachrichtenkan\u00e4le einrichten", L"Online nach Updates suchen"},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        /* Each language gets fresh objects, so a pack loaded for one case cannot leak into the
           next. */
        vinet_InfoCheckHandle news = vinet_InfoCheckCreate();
        vinet_UpdateManagerHandle update = vinet_UpdateManagerCreate();
        const wchar_t *configure = NULL, *check = NULL;
        char what[96];
        if (news && update) {
            /* The language is set before either text is fetched, because the texts are read from
               the pack chosen here. */
            vinet_InfoCheckSetProductLang(news, cases[i].lang);
            vinet_UpdateManagerSetProductLang(update, cases[i].lang);
            configure = vinet_InfoCheckGetConfigureChannelsText(news, 1);
            check = vinet_UpdateManagerGetCheckForUpdateText(update, 1);
        }
        snprintf(what, sizeof what, "menu texts of the %s pack", cases[i].lang);
        /* The check fails when either text is NULL, which the detail attributes to a pack that was
           not found. */
        Check(configure && check && wcscmp(configure, cases[i].configure) == 0 &&
                  wcscmp(check, cases[i].checkForUpdate) == 0,
              what, configure && check ? "" : "no text (pack not found?)");
        vinet_UpdateManagerDestroy(update);
        vinet_InfoCheckDestroy(news);
    }
}

static void CheckLinkTarget(void) {
    char *url = vinet_MakeLinkTargetURL("buy", "consumer", "1.0", "std", "en-us", NULL);
    /* The expected text ends in "&", so lang must be exactly en-us and be followed by another
       parameter; a longer code such as en-usx would not match. */
    Check(url && strstr(url, "/linktarget/?target=buy&product=consumer&version=1.0&edition=std&lang=en-us&") != NULL,
          "vinet_MakeLinkTargetURL", url ? url : "(null)");
    CoTaskMemFree(url);
}

/* A download of an address the server does not have ends, and ends failed. */
static void CheckMissingDownload(const char *url) {
    wchar_t dest[MAX_PATH];
    DWORD waited = 0;
    int started, finished = 0, result = -2;
    char detail[160];
    vinet_HTTPDownloadHandle download = vinet_HTTPDownloadCreate();
    GetTempPathW(MAX_PATH, dest);
    wcscat(dest, L"vel_rira_consumer.bin");
    vinet_HTTPDownloadSetURL(download, url);
    vinet_HTTPDownloadSetDestFile(download, dest);
    started = vinet_HTTPDownloadStart(download);
    /* The loop polls every 50 ms for at most 30000 ms, which is 600 polls; if Start failed it is
       skipped and finished stays 0. */
    while (started && waited < 30000) {
        finished = vinet_HTTPDownloadHasFinished(download);
        if (finished) {
            break;
        }
        Sleep(50);
        waited += 50;
    }
    /* The result is read even after a timeout, so the detail shows what the download reported at
       that moment. */
    result = vinet_HTTPDownloadGetResult(download);
    vinet_HTTPDownloadDestroy(download);
    /* The temporary file is removed whatever the outcome, so a later run starts without it. */
    DeleteFileW(dest);
    snprintf(detail, sizeof detail, "%s: started %d, finished %d, result %d", url, started, finished, result);
    /* Passing needs a start result of exactly 1, an end within the wait, and a result of 0, which
       is how this check expects a 404 answer to be reported. */
    Check(started == 1 && finished && result == 0, "download of a missing address fails", detail);
}

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: consumer MISSING_URL\n");
        /* There are 9 checks in all (1 + 1 + 3 + 2 + 1 + 1), so the failure count runs from 0 to 9
           and 100 cannot be mistaken for it. */
        return 100;
    }
    /* The version record is read before vinet_Init, because it depends only on the DLL that the
       loader has already mapped. */
    CheckVersionRecord();
    Check(vinet_Init() == 1, "vinet_Init", "");
    CheckLanguageCodes();
    CheckLanguagePacks();
    CheckLinkTarget();
    CheckMissingDownload(argv[1]);
    /* The exit code is the number of failed checks, so 0 means every check passed. */
    return g_failures;
}
