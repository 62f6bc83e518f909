// Failing pthread_create() on request.
#include "ThreadFaults.h"

#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>

#include <atomic>

namespace {

// Puts a pthread_create in front of the system's that uses up a shared count of requested failures
// before it passes calls on to the real one.
std::atomic<int> gFailures{0};

}  // namespace

namespace zubo::binder_test {

void failNextThreads(int count) {
    gFailures.store(count);
}

}  // namespace zubo::binder_test

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                              void* (*start)(void*), void* argument) {
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static const auto real = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
    int left = gFailures.load();
    while (left > 0) {
        // A failed exchange reloads left, so threads racing here each take one failure and the
        // count stops at zero.
        if (gFailures.compare_exchange_weak(left, left - 1)) return EAGAIN;
    }
    return real(thread, attributes, start, argument);
}
