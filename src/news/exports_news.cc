// The vinet_InfoCheck exports: each takes the handle, runs one operation of
// the news checker and narrows its result. A null handle gives the neutral
// result and a null string counts as empty.
#include <windows.h>

#include <memory>
#include <string>

#define VEL_RIRA_BUILDING
#include "vel_rira.h"

#include "frame/export_guard.h"
#include "news/info_check.h"
// The exports stand above both checkers: a checker made here gets the
// update side's channel for automatic mode.
#include "update/news_update_channel.h"

namespace {
// A handle is a ServiceBase pointer made by vinet_InfoCheckCreate, cast down here to InfoCheck.
// Any other handle value is undefined; a null handle stays null, and the guarded helpers then give
// their neutral result.
InfoCheck* Checker(vinet_InfoCheckHandle h) { return static_cast<InfoCheck*>(reinterpret_cast<ServiceBase*>(h)); }

// Shared by the nine text setters below; a null text becomes an empty string.
void SetText(vinet_InfoCheckHandle h, InfoCheck::Text which, const wchar_t* text) {
    GuardedVoidOn(Checker(h), [&](InfoCheck& c) { c.SetText(which, OrEmpty(text)); });
}
}  // namespace

extern "C" {

// nullptr is the fallback handed to Guarded, so a failed construction yields a null handle.
VINET_API vinet_InfoCheckHandle VINET_CALL vinet_InfoCheckCreate(void) {
    return Guarded<vinet_InfoCheckHandle>(nullptr, [] {
        // Converted to ServiceBase before the reinterpret_cast so that Checker can reverse exactly
        // this conversion.
        ServiceBase* base = new InfoCheck(std::make_unique<NewsUpdateChannel>());
        return reinterpret_cast<vinet_InfoCheckHandle>(base);
    });
}

VINET_API void VINET_CALL vinet_InfoCheckDestroy(vinet_InfoCheckHandle h) {
    // Deleting a null pointer does nothing, so a null handle is harmless here.
    GuardedVoid([&] { delete Checker(h); });
}

VINET_API void VINET_CALL vinet_InfoCheckSetChannelID(vinet_InfoCheckHandle h, const char* channelId) {
    GuardedVoidOn(Checker(h), [&](InfoCheck& c) { c.SetChannelID(OrEmpty(channelId)); });
}

VINET_API void VINET_CALL vinet_InfoCheckSetURL(vinet_InfoCheckHandle h, const char* url) {
    GuardedVoidOn(Checker(h), [&](InfoCheck& c) { c.SetURL(OrEmpty(url)); });
}

VINET_API void VINET_CALL vinet_InfoCheckSetParentWindow(vinet_InfoCheckHandle h, vinet_HWND parent) {
    GuardedVoidOn(Checker(h), [&](InfoCheck& c) { c.SetParentWindow(static_cast<HWND>(parent)); });
}

VINET_API void VINET_CALL vinet_InfoCheckSetCallbackWindow(vinet_InfoCheckHandle h, vinet_HWND window,
                                                           unsigned int message) {
    GuardedVoidOn(Checker(h), [&](InfoCheck& c) { c.SetCallbackWindow(static_cast<HWND>(window), message); });
}

VINET_API void VINET_CALL vinet_InfoCheckSetWindowTitle(vinet_InfoCheckHandle h, const wchar_t* text) {
    SetText(h, InfoCheck::Text::kWindowTitle, text);
}
VINET_API void VINET_CALL vinet_InfoCheckSetTopText(vinet_InfoCheckHandle h, const wchar_t* text) {
    SetText(h, InfoCheck::Text::kTopText, text);
}
VINET_API void VINET_CALL vinet_InfoCheckSetMoreInfoButtonText(vinet_InfoCheckHandle h, const wchar_t* text) {
    SetText(h, InfoCheck::Text::kMoreInfoButton, text);
}
VINET_API void VINET_CALL vinet_InfoCheckSetCloseButtonText(vinet_InfoCheckHandle h, const wchar_t* text) {
    SetText(h, InfoCheck::Text::kCloseButton, text);
}
VINET_API void VINET_CALL vinet_InfoCheckSetSettingsButtonText(vinet_InfoCheckHandle h, const wchar_t* text) {
    SetText(h, InfoCheck::Text::kSettingsButton, text);
}
VINET_API void VINET_CALL vinet_InfoCheckSetOKButtonText(vinet_InfoCheckHandle h, const wchar_t* text) {
    SetText(h, InfoCheck::Text::kOkButton, text);
}
VINET_API void VINET_CALL vinet_InfoCheckSetCancelButtonText(vinet_InfoCheckHandle h, const wchar_t* text) {
    SetText(h, InfoCheck::Text::kCancelButton, text);
}
VINET_API void VINET_CALL vinet_InfoCheckSetConfigTitle(vinet_InfoCheckHandle h, const wchar_t* text) {
    SetText(h, InfoCheck::Text::kConfigTitle, text);
}
VINET_API void VINET_CALL vinet_InfoCheckSetConfigText(vinet_InfoCheckHandle h, const wchar_t* text) {
    SetText(h, InfoCheck::Text::kConfigText, text);
}

VINET_API void VINET_CALL vinet_InfoCheckSetMinTimeBetweenShows(vinet_InfoCheckHandle h, int seconds) {
    GuardedVoidOn(Checker(h), [&](InfoCheck& c) { c.SetMinTimeBetweenShows(seconds); });
}

// The channel id is narrow text, while the name and description are wide.
VINET_API void VINET_CALL vinet_InfoCheckAddChannelInfo(vinet_InfoCheckHandle h, const char* channelId,
                                                        const wchar_t* name, const wchar_t* description) {
    GuardedVoidOn(Checker(h), [&](InfoCheck& c) {
        c.AddChannelInfo(OrEmpty(channelId), OrEmpty(name), OrEmpty(description));
    });
}

VINET_API void VINET_CALL vinet_InfoCheckDoConfig(vinet_InfoCheckHandle h, vinet_HWND owner) {
    GuardedVoidOn(Checker(h), [&](InfoCheck& c) { c.DoConfig(static_cast<HWND>(owner)); });
}

VINET_API const wchar_t* VINET_CALL vinet_InfoCheckGetConfigureChannelsText(vinet_InfoCheckHandle h, int titleCase) {
    // A non-zero titleCase becomes true; a null handle gives a null pointer.
    return GuardedOn(Checker(h), static_cast<const wchar_t*>(nullptr),
                     [&](InfoCheck& c) { return c.GetConfigureChannelsText(titleCase != 0); });
}

VINET_API int VINET_CALL vinet_InfoCheckHasChannels(vinet_InfoCheckHandle h) {
    return GuardedOn(Checker(h), 0, [&](InfoCheck& c) { return c.HasChannels() ? 1 : 0; });
}

VINET_API int VINET_CALL vinet_InfoCheckHasMinTimeBetweenShowsExpired(vinet_InfoCheckHandle h) {
    return GuardedOn(Checker(h), 0, [&](InfoCheck& c) { return c.HasMinTimeBetweenShowsExpired() ? 1 : 0; });
}

VINET_API int VINET_CALL vinet_InfoCheckStart(vinet_InfoCheckHandle h) {
    return GuardedOn(Checker(h), 0, [&](InfoCheck& c) { return c.Start() ? 1 : 0; });
}

VINET_API int VINET_CALL vinet_InfoCheckHasFinished(vinet_InfoCheckHandle h) {
    if (!h) return 1;  // nothing runs: a host polling for the end stops
    // The null case is handled above, so plain Guarded is used, with 0 as the fallback.
    return Guarded(0, [&] { return Checker(h)->HasFinished() ? 1 : 0; });
}

VINET_API int VINET_CALL vinet_InfoCheckHasNewInfo(vinet_InfoCheckHandle h) {
    // The int is passed through unchanged; automatic mode treats only 1 as a new message.
    return GuardedOn(Checker(h), 0, [&](InfoCheck& c) { return c.HasNewInfo(); });
}

VINET_API int VINET_CALL vinet_InfoCheckShowInfo(vinet_InfoCheckHandle h) {
    return GuardedOn(Checker(h), 0, [&](InfoCheck& c) { return c.ShowInfo() ? 1 : 0; });
}

VINET_API int VINET_CALL vinet_InfoCheckAbort(vinet_InfoCheckHandle h) {
    // A null handle reports 1.
    return GuardedOn(Checker(h), 1, [&](InfoCheck& c) { return c.Abort() ? 1 : 0; });
}

VINET_API int VINET_CALL vinet_InfoCheckStartAllAuto(vinet_InfoCheckHandle h) {
    // Passes through StartAllAuto's codes: -2 means no language pack, -1 means an update was
    // installed and the application must close, 0 means started, and 1 means not checked. A null
    // handle gives 1, like "not checked".
    return GuardedOn(Checker(h), 1, [&](InfoCheck& c) { return c.StartAllAuto(); });
}

}  // extern "C"
