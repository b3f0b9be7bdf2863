// Runs a piece of work on a thread with a stack of a given size, as small as
// the threads the library may be called on (native tests and fuzz targets).
#pragma once

#include <pthread.h>

#include <cstddef>
#include <functional>

namespace frame_testing {

// False when the thread could not be started.
inline bool RunOnStack(std::size_t stackBytes, const std::function<void()>& work) {
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return false;
    pthread_t thread;
    auto trampoline = [](void* w) -> void* {
        (*static_cast<const std::function<void()>*>(w))();
        return nullptr;
    };
    const bool started = pthread_attr_setstacksize(&attributes, stackBytes) == 0 &&
                         pthread_create(&thread, &attributes, trampoline,
                                        const_cast<std::function<void()>*>(&work)) == 0;
    if (started) pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
    return started;
}

}  // namespace frame_testing
