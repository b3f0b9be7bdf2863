/*
 * vel_host - a small host application for vel_rira.dll.
 *
 * It uses the library the way a product does: LoadLibrary, GetProcAddress
 * and the exported functions, nothing else.
 *
 *   vel_host                 start the library and show the user's language
 *   vel_host lang LCID...    language codes for Windows LCIDs (hex or decimal)
 */
#include <windows.h>
#include <objbase.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define VINET_API
#include "vel_rira.h"

typedef int(VINET_CALL *InitFn)(void);
typedef char *(VINET_CALL *LcidFn)(vinet_LCID);

static HMODULE g_library;

static FARPROC Need(const char *name) {
    FARPROC proc = GetProcAddress(g_library, name);
    if (!proc) {
        fprintf(stderr, "vel_host: vel_rira.dll lacks the export %s\n", name);
        exit(2);
    }
    return proc;
}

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

static void Usage(void) {
    fprintf(stderr,
            "usage: vel_host                  start the library, show the user's language\n"
            "       vel_host lang LCID...     language codes for Windows LCIDs\n");
}

int main(int argc, char **argv) {
    int i, rc = 0;
    g_library = LoadLibraryA("vel_rira.dll");
    if (!g_library) {
        fprintf(stderr, "vel_host: cannot load vel_rira.dll (error %lu)\n", GetLastError());
        return 2;
    }
    if (((InitFn)Need("vinet_Init"))() != 1) {
        fprintf(stderr, "vel_host: vinet_Init failed\n");
        return 2;
    }

    if (argc < 2) {
        printf("vel_rira.dll loaded and started.\nuser language: ");
        rc = PrintLanguage(GetUserDefaultLCID());
    } else if (strcmp(argv[1], "lang") == 0 && argc > 2) {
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
    } else {
        Usage();
        rc = 2;
    }
    FreeLibrary(g_library);
    return rc;
}
