// Export bodies run inside Guarded(): no C++ exception crosses into the
// host application. A failure gives the export's neutral result.
//
// The handle forms also take the object behind a handle: a null handle gives
// the neutral result without running the body, as a failure does. The host
// may pass null strings too; OrEmpty reads them as empty texts.
#pragma once

#include <exception>

template <typename Result, typename Body>
Result Guarded(Result onFailure, Body&& body) noexcept {
    try {
        return body();
    } catch (...) {
        return onFailure;
    }
}

template <typename Body>
void GuardedVoid(Body&& body) noexcept {
    try {
        body();
    } catch (...) {
    }
}

template <typename Object, typename Result, typename Body>
Result GuardedOn(Object* object, Result onFailure, Body&& body) noexcept {
    if (!object) return onFailure;
    return Guarded(onFailure, [&] { return body(*object); });
}

template <typename Object, typename Body>
void GuardedVoidOn(Object* object, Body&& body) noexcept {
    if (!object) return;
    GuardedVoid([&] { body(*object); });
}

inline const char* OrEmpty(const char* text) noexcept { return text ? text : ""; }
inline const wchar_t* OrEmpty(const wchar_t* text) noexcept { return text ? text : L""; }
