// Runs a piece of work on a thread with a stack of a given size, as small as
// the threads the library may be called on (native tests and fuzz targets).
#pragma once

#include <pthread.h>

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>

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

// The same for many pieces of work one after another (a fuzz target's
// inputs): one thread with that stack runs them all, so that no thread is
// started for each. Run waits until the work is done.
class StackRunner {
public:
    explicit StackRunner(std::size_t stackBytes) {
        pthread_attr_t attributes;
        if (pthread_attr_init(&attributes) != 0) return;
        started_ = pthread_attr_setstacksize(&attributes, stackBytes) == 0 &&
                   pthread_create(&thread_, &attributes, &StackRunner::Main, this) == 0;
        pthread_attr_destroy(&attributes);
    }
    ~StackRunner() {
        if (!started_) return;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        pthread_join(thread_, nullptr);
    }
    StackRunner(const StackRunner&) = delete;
    StackRunner& operator=(const StackRunner&) = delete;

    // False when the thread could not be started.
    bool Run(const std::function<void()>& work) {
        if (!started_) return false;
        std::unique_lock<std::mutex> lock(mutex_);
        work_ = &work;
        changed_.notify_all();
        changed_.wait(lock, [this] { return work_ == nullptr; });
        return true;
    }

private:
    static void* Main(void* self) {
        auto* runner = static_cast<StackRunner*>(self);
        std::unique_lock<std::mutex> lock(runner->mutex_);
        for (;;) {
            runner->changed_.wait(lock, [runner] { return runner->work_ != nullptr || runner->stopping_; });
            if (runner->work_ == nullptr) return nullptr;
            const std::function<void()>* work = runner->work_;
            lock.unlock();
            (*work)();
            lock.lock();
            runner->work_ = nullptr;
            runner->changed_.notify_all();
        }
    }

    pthread_t thread_{};
    bool started_ = false;
    bool stopping_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
    const std::function<void()>* work_ = nullptr;
};

}  // namespace frame_testing
