#include "ForkWatch.h"

#include <android/log.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "Fence.h"

namespace zubo::client {
namespace {

// Written only in a forked child, while it still has its one thread.
std::atomic<pid_t> parent{0};

void onForkInChild() {
    parent.store(getppid(), std::memory_order_relaxed);
}

}  // namespace

void watchForFork() {
    // Guarded initialisation: whoever returns from here knows the handler is in place. It goes
    // with the library if the library is unloaded.
    static const int registered = [] {
        const int error = pthread_atfork(nullptr, nullptr, onForkInChild);
        if (error != 0) {
            __android_log_print(ANDROID_LOG_ERROR, kLogTag, "watch for fork failed: %s",
                                std::strerror(error));
        }
        return error;
    }();
    (void)registered;
}

pid_t forkedFrom() {
    return parent.load(std::memory_order_relaxed);
}

}  // namespace zubo::client
