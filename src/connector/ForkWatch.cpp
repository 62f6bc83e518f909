#include "ForkWatch.h"

#include <android/log.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "Fence.h"

namespace zubo::client {
namespace {

// The pid of a process forking right now; written by its forking thread.
std::atomic<pid_t> forking{0};
// Written only in a forked child, while it still has its one thread.
std::atomic<pid_t> parent{0};

void beforeFork() {
    forking.store(getpid(), std::memory_order_relaxed);
}

void inForkedChild() {
    parent.store(forking.load(std::memory_order_relaxed), std::memory_order_relaxed);
}

// At load time, so that a host that forks before its first request still gets a child that knows
// it is one. The handlers go with the library if it is unloaded.
[[maybe_unused]] const int watching = [] {
    const int error = pthread_atfork(beforeFork, nullptr, inForkedChild);
    if (error != 0) {
        __android_log_print(ANDROID_LOG_ERROR, kLogTag, "watch for fork failed: %s",
                            std::strerror(error));
    }
    return error;
}();

}  // namespace

pid_t forkedFrom() {
    return parent.load(std::memory_order_relaxed);
}

}  // namespace zubo::client
