// Thread creation under a test's control.
#include "ThreadFaults.h"

#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace {

std::atomic<int> gFailures{0};
// Trivially destructible: no destructor to register on a thread's first use.
thread_local bool tFinishNextFirst = false;

// A thread its creator waits for.
struct Awaited {
    void* (*start)(void*);
    void* argument;
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
};

void* runAwaited(void* raw) {
    Awaited* awaited = static_cast<Awaited*>(raw);
    void* result = awaited->start(awaited->argument);
    std::lock_guard<std::mutex> guard(awaited->lock);
    awaited->done = true;
    awaited->ended.notify_all();
    return result;
}

}  // namespace

namespace zubo::binder_test {

void failNextThreads(int count) {
    gFailures.store(count);
}

void finishNextThreadFirst(bool on) {
    tFinishNextFirst = on;
}

}  // namespace zubo::binder_test

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                              void* (*start)(void*), void* argument) {
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static const auto real = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
    int left = gFailures.load();
    while (left > 0) {
        if (gFailures.compare_exchange_weak(left, left - 1)) return EAGAIN;
    }
    if (!tFinishNextFirst) return real(thread, attributes, start, argument);
    tFinishNextFirst = false;
    Awaited awaited;
    awaited.start = start;
    awaited.argument = argument;
    const int created = real(thread, attributes, runAwaited, &awaited);
    if (created == 0) {
        std::unique_lock<std::mutex> guard(awaited.lock);
        awaited.ended.wait(guard, [&awaited] { return awaited.done; });
    }
    return created;
}
