// Export bodies run inside Guarded(): no C++ exception crosses into the
// host application. A failure gives the export's neutral result.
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
