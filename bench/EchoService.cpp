/*
 * Serves the benchmark's minimal binder service and records when it became visible. serveEcho
 * starts the optional raw server, then the binder threads, and publishes the name last. The
 * publication time passes from that thread to the binder threads through publishedAt, guarded by
 * publishedLock.
 */
#include "EchoService.h"

#include <android/binder_auto_utils.h>
#include <android/binder_manager.h>
#include <android/binder_parcel_utils.h>
#include <android/binder_process.h>
#include <time.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <vector>

#include "RawChannel.h"

namespace zubo::bench {

namespace {

// When this process's addService returned; a lookup's wake is measured from it.
std::mutex publishedLock;
std::condition_variable publishedSet;
// 0 means not yet published; kPublishedAt callers wait until it changes.
int64_t publishedAt = 0;

binder_status_t onTransact(AIBinder*, transaction_code_t code, const AParcel* in, AParcel* out) {
    switch (code) {
        case kEmpty:
            return STATUS_OK;
        case kPayload: {
            std::vector<uint8_t> payload;
            // Unpacking into a vector copies the whole payload out of the parcel, and its status
            // becomes the transaction's result.
            return ndk::AParcel_readVector(in, &payload);
        }
        case kPublishedAt: {
            std::unique_lock<std::mutex> guard(publishedLock);
            // A caller can reach the service between the publication and the store below.
            publishedSet.wait(guard, [] { return publishedAt != 0; });
            return AParcel_writeInt64(out, publishedAt);
        }
        default:
            return STATUS_UNKNOWN_TRANSACTION;
    }
}

}  // namespace

const AIBinder_Class* echoClass() {
    // A function-local static, so the class is defined once even if several threads ask first.
    static const AIBinder_Class* clazz = AIBinder_Class_define(
            "zubo.bench.IEcho", [](void* args) { return args; }, [](void*) {}, onTransact);
    return clazz;
}

int64_t monotonicNs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Widened before multiplying: 3 seconds are 3000000000 ns, beyond 32 bits signed.
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

int serveEcho(const std::string& instance, int64_t publishDelayUs, const std::string& rawName) {
    if (!rawName.empty() && !RawChannel::serve(rawName)) return 2;
    ABinderProcess_setThreadPoolMaxThreadCount(kMaxHostThreads);
    ABinderProcess_startThreadPool();
    ndk::SpAIBinder service(AIBinder_new(echoClass(), nullptr));
    // The delay lets the host block in its lookup before the name appears.
    if (publishDelayUs > 0) usleep(static_cast<useconds_t>(publishDelayUs));
    if (AServiceManager_addService(service.get(), instance.c_str()) != EX_NONE) return 3;
    {
        std::lock_guard<std::mutex> guard(publishedLock);
        // Set under the lock so that a waiter cannot test for 0 and then miss the notification.
        publishedAt = monotonicNs();
    }
    publishedSet.notify_all();
    ABinderProcess_joinThreadPool();
    return 4;
}

}  // namespace zubo::bench
