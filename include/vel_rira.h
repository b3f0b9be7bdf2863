/*
 * vel_rira.h - public interface of vel_rira.dll for host applications.
 *
 * Plain C, usable from C and C++ with any Windows compiler. On 32-bit
 * Windows every function with arguments uses the standard-call convention;
 * all names are exported undecorated.
 *
 * 8-bit strings are in the system ANSI code page; 16-bit strings are UTF-16.
 * Strings passed in are copied before a call returns. Strings returned as
 * "char*" come from CoTaskMemAlloc and are freed by the caller with
 * CoTaskMemFree; strings returned as "const wchar_t*" belong to the object.
 */
#ifndef VEL_RIRA_H
#define VEL_RIRA_H

#include <wchar.h>

#ifndef VINET_CALL
#  if defined(_WIN32) && !defined(_WIN64)
#    define VINET_CALL __stdcall
#  else
#    define VINET_CALL
#  endif
#endif

#ifndef VINET_API
#  ifdef VEL_RIRA_BUILDING
     /* the module-definition file names the exports and their ordinals */
#    define VINET_API
#  else
#    define VINET_API __declspec(dllimport)
#  endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Opaque handles. */
typedef struct vinet_HTTPDownload_ *vinet_HTTPDownloadHandle;
typedef struct vinet_InfoCheck_ *vinet_InfoCheckHandle;
typedef struct vinet_UpdateManager_ *vinet_UpdateManagerHandle;

/* Window and registry handles as the library sees them, so that this
 * header does not need <windows.h>. A root key is passed as its 32-bit
 * value (HKEY_CURRENT_USER is (int)0x80000001). */
typedef void *vinet_HWND;
typedef unsigned long vinet_LCID;

/* --- General --------------------------------------------------------- */

/* Starts Windows Sockets and the common controls. Always returns 1. */
VINET_API int VINET_CALL vinet_Init(void);

/* Language code such as "en-us" for a Windows LCID; "" when there is none.
 * Free the result with CoTaskMemFree. */
VINET_API char *VINET_CALL vinet_LCIDToLangID(vinet_LCID lcid);

/* --- HTTPDownload -------------------------------------------------------- */
/* Downloads one URL to a file on a worker thread. When it ends, message is
 * posted to the callback window with wParam 1 (complete) or 0 (failed or
 * aborted) and lParam the handle. */

VINET_API vinet_HTTPDownloadHandle VINET_CALL vinet_HTTPDownloadCreate(void);
/* Aborts a running download and frees the object; null is ignored. */
VINET_API void VINET_CALL vinet_HTTPDownloadDestroy(vinet_HTTPDownloadHandle h);
VINET_API void VINET_CALL vinet_HTTPDownloadSetURL(vinet_HTTPDownloadHandle h, const char *url);
VINET_API void VINET_CALL vinet_HTTPDownloadSetDestFile(vinet_HTTPDownloadHandle h,
                                                        const wchar_t *path);
/* Proxy for this object only (no system proxy); port -1 means 8080;
 * preResolve non-zero resolves the origin host before using the proxy. */
VINET_API void VINET_CALL vinet_HTTPDownloadSetProxy(vinet_HTTPDownloadHandle h, const char *host,
                                                     int port, int preResolve);
VINET_API void VINET_CALL vinet_HTTPDownloadSetCallbackWindow(vinet_HTTPDownloadHandle h,
                                                              vinet_HWND window,
                                                              unsigned int message);
/* 1 when the download has started; 0 when URL or destination is empty, the
 * file cannot be created or the worker cannot start. */
VINET_API int VINET_CALL vinet_HTTPDownloadStart(vinet_HTTPDownloadHandle h);
/* -1 while the size is unknown, else 0..10000 (hundredths of a percent). */
VINET_API int VINET_CALL vinet_HTTPDownloadGetProgress(vinet_HTTPDownloadHandle h);
VINET_API int VINET_CALL vinet_HTTPDownloadHasFinished(vinet_HTTPDownloadHandle h);
/* -1 while running, 1 complete, 0 failed (or never started). */
VINET_API int VINET_CALL vinet_HTTPDownloadGetResult(vinet_HTTPDownloadHandle h);
/* Stops the worker and waits for it. Always 1. */
VINET_API int VINET_CALL vinet_HTTPDownloadAbort(vinet_HTTPDownloadHandle h);

/* --- Link targets ----------------------------------------------------- */
/* Addresses of the link-target service that carry the product's identity
 * and facts about the system. A null or empty product, version or edition
 * keeps the value of vel_rira.ini; lang is always taken (null as empty);
 * extra, when not empty, is appended after "&" as it stands. */

/* Free the result with CoTaskMemFree. */
VINET_API char *VINET_CALL vinet_MakeLinkTargetURL(const char *target, const char *product,
                                                   const char *version, const char *edition,
                                                   const char *lang, const char *extra);
/* Opens the same address in the browser; 1 when the shell accepted it. */
VINET_API int VINET_CALL vinet_OpenLinkTargetInBrowser(const char *target, const char *product,
                                                       const char *version, const char *edition,
                                                       const char *lang, const char *extra);

/* --- InfoCheck --------------------------------------------------------- */
/* News channels. A check runs on a worker thread; when it ends, message is
 * posted to the callback window with wParam 1 (a new message) or 0 and
 * lParam the handle. The window texts are taken from the language pack
 * unless set here. */

VINET_API vinet_InfoCheckHandle VINET_CALL vinet_InfoCheckCreate(void);
/* Aborts a running check and frees the object; null is ignored. */
VINET_API void VINET_CALL vinet_InfoCheckDestroy(vinet_InfoCheckHandle h);
VINET_API void VINET_CALL vinet_InfoCheckSetChannelID(vinet_InfoCheckHandle h, const char *channelId);
/* Requested as it stands instead of the link-target address (outside
 * automatic mode). */
VINET_API void VINET_CALL vinet_InfoCheckSetURL(vinet_InfoCheckHandle h, const char *url);
VINET_API void VINET_CALL vinet_InfoCheckSetParentWindow(vinet_InfoCheckHandle h, vinet_HWND parent);
VINET_API void VINET_CALL vinet_InfoCheckSetCallbackWindow(vinet_InfoCheckHandle h, vinet_HWND window,
                                                           unsigned int message);
VINET_API void VINET_CALL vinet_InfoCheckSetWindowTitle(vinet_InfoCheckHandle h, const wchar_t *text);
/* "%CHANNELNAME%" (first occurrence) becomes the channel's name. */
VINET_API void VINET_CALL vinet_InfoCheckSetTopText(vinet_InfoCheckHandle h, const wchar_t *text);
VINET_API void VINET_CALL vinet_InfoCheckSetMoreInfoButtonText(vinet_InfoCheckHandle h, const wchar_t *text);
VINET_API void VINET_CALL vinet_InfoCheckSetCloseButtonText(vinet_InfoCheckHandle h, const wchar_t *text);
VINET_API void VINET_CALL vinet_InfoCheckSetSettingsButtonText(vinet_InfoCheckHandle h, const wchar_t *text);
VINET_API void VINET_CALL vinet_InfoCheckSetOKButtonText(vinet_InfoCheckHandle h, const wchar_t *text);
VINET_API void VINET_CALL vinet_InfoCheckSetCancelButtonText(vinet_InfoCheckHandle h, const wchar_t *text);
VINET_API void VINET_CALL vinet_InfoCheckSetConfigTitle(vinet_InfoCheckHandle h, const wchar_t *text);
VINET_API void VINET_CALL vinet_InfoCheckSetConfigText(vinet_InfoCheckHandle h, const wchar_t *text);
/* Seconds between two shown messages; -1 for no limit. Replaces the
 * stored number of days. */
VINET_API void VINET_CALL vinet_InfoCheckSetMinTimeBetweenShows(vinet_InfoCheckHandle h, int seconds);
VINET_API void VINET_CALL vinet_InfoCheckAddChannelInfo(vinet_InfoCheckHandle h, const char *channelId,
                                                        const wchar_t *name, const wchar_t *description);
/* The channel configuration dialog, modal. */
VINET_API void VINET_CALL vinet_InfoCheckDoConfig(vinet_InfoCheckHandle h, vinet_HWND owner);
/* Menu text for the configuration dialog (title case when titleCase is not
 * 0); null without a language pack. Belongs to the object. */
VINET_API const wchar_t *VINET_CALL vinet_InfoCheckGetConfigureChannelsText(vinet_InfoCheckHandle h,
                                                                            int titleCase);
VINET_API int VINET_CALL vinet_InfoCheckHasChannels(vinet_InfoCheckHandle h);
VINET_API int VINET_CALL vinet_InfoCheckHasMinTimeBetweenShowsExpired(vinet_InfoCheckHandle h);
VINET_API int VINET_CALL vinet_InfoCheckStart(vinet_InfoCheckHandle h);
VINET_API int VINET_CALL vinet_InfoCheckHasFinished(vinet_InfoCheckHandle h);
/* -1 while running, 1 for a new message, else 0. */
VINET_API int VINET_CALL vinet_InfoCheckHasNewInfo(vinet_InfoCheckHandle h);
/* Shows the new message (modeless); 0 when there is none. */
VINET_API int VINET_CALL vinet_InfoCheckShowInfo(vinet_InfoCheckHandle h);
/* Stops the check and closes the message window. Always 1. */
VINET_API int VINET_CALL vinet_InfoCheckAbort(vinet_InfoCheckHandle h);
/* Automatic mode: 0 started, 1 not checked (too soon since the last shown
 * message), -1 an update was installed and the application must close,
 * -2 no language pack. */
VINET_API int VINET_CALL vinet_InfoCheckStartAllAuto(vinet_InfoCheckHandle h);

/* --- UpdateManager ------------------------------------------------------ */
/* Update checks with dialogs. Option bits of DoModalCheck:
 *   0x001 offer updates declined earlier      0x040 run the installer here and wait
 *   0x002 go on in the background after 10 s  0x080 show the Settings button
 *   0x004 take the answer saved in background  0x100 no "Remind me later"
 *   0x008 show "no update" and error boxes     0x200 do not block declined updates
 *   0x010 close the application by default     0x400 ignore updates
 *   0x020 install without asking by default    0x800 ignore successor products
 * Results: -2 error or no language pack, -1 no update, 0 nothing installed,
 * 1 the installer ran here (see GetUpdateInstallerExitCode), 2 the mediator
 * took over, 3 the mediator took over and the application must close now,
 * 4 the check goes on in the background, 5 (Auto only) no check due. */

VINET_API vinet_UpdateManagerHandle VINET_CALL vinet_UpdateManagerCreate(void);
/* Stops a running check and frees the object (and the checker given below);
 * null is ignored. */
VINET_API void VINET_CALL vinet_UpdateManagerDestroy(vinet_UpdateManagerHandle h);
/* The news checker whose automatic mode runs after a check; the update
 * manager takes ownership. */
VINET_API void VINET_CALL vinet_UpdateManagerSetStartAfterwardsInfoChannelChecker(vinet_UpdateManagerHandle h,
                                                                                  vinet_InfoCheckHandle checker);
/* Menu text for starting a check (title case when titleCase is not 0); null
 * without a language pack. Belongs to the object. */
VINET_API const wchar_t *VINET_CALL vinet_UpdateManagerGetCheckForUpdateText(vinet_UpdateManagerHandle h,
                                                                            int titleCase);
VINET_API int VINET_CALL vinet_UpdateManagerDoModalCheck(vinet_UpdateManagerHandle h, vinet_HWND owner,
                                                         int optionBits);
/* The automatic check: runs only when the last one is seven days old. */
VINET_API int VINET_CALL vinet_UpdateManagerDoModalCheckAuto(vinet_UpdateManagerHandle h, vinet_HWND owner);
VINET_API int VINET_CALL vinet_UpdateManagerGetUpdateInstallerExitCode(vinet_UpdateManagerHandle h);

/* --- Shared setters -------------------------------------------------- */
/* Each exists under an InfoCheck and an UpdateManager name and takes
 * either handle (passed here as void*). */

#define VINET_SHARED_SETTERS(Family, Handle)                                                  \
    VINET_API void VINET_CALL vinet_##Family##SetBaseFolder(Handle h, const wchar_t *folder);  \
    VINET_API void VINET_CALL vinet_##Family##SetRegistryKey(Handle h, int root,               \
                                                             const char *subKey);              \
    VINET_API void VINET_CALL vinet_##Family##SetUserRegistryKey(Handle h, int root,           \
                                                                 const char *subKey);          \
    VINET_API void VINET_CALL vinet_##Family##SetProduct(Handle h, const char *productId);     \
    VINET_API void VINET_CALL vinet_##Family##SetProductEdition(Handle h, const char *edition);\
    VINET_API void VINET_CALL vinet_##Family##SetProductVersion(Handle h, const char *version);\
    VINET_API void VINET_CALL vinet_##Family##SetProductLang(Handle h, const char *langCode);   \
    VINET_API void VINET_CALL vinet_##Family##SetProductLangLCID(Handle h, vinet_LCID lcid);    \
    VINET_API void VINET_CALL vinet_##Family##SetProxy(Handle h, const char *host, int port,    \
                                                       int preResolve);

VINET_SHARED_SETTERS(InfoCheck, vinet_InfoCheckHandle)
VINET_SHARED_SETTERS(UpdateManager, vinet_UpdateManagerHandle)
#undef VINET_SHARED_SETTERS

#ifdef __cplusplus
}
#endif

#endif /* VEL_RIRA_H */
