/*
 * Implements a provider whose replies are chosen by the request's command string, and the
 * child-process entry point that publishes it. Registration calls and submitRequest may run on
 * different binder threads, so the stored callback is touched only under the mutex. Requests that
 * need the callback take a snapshot of it first and call out with the lock released.
 */
#include "TestProvider.h"

#include <android/binder_manager.h>
#include <android/binder_process.h>
#include <unistd.h>

#include <cstdlib>

#include "BrokenProvider.h"
#include "ParcelFixtures.h"

ndk::ScopedAStatus TestProvider::getVersionString(std::string* version) {
    *version = kVersionString;
    return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus TestProvider::registerCallback(
        const std::shared_ptr<ICameraLORCallback>& newCallback, int32_t* result) {
    std::lock_guard<std::mutex> guard(mutex);
    callback = newCallback;
    *result = 0;
    return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus TestProvider::unregisterCallback(
        const std::shared_ptr<ICameraLORCallback>& oldCallback, int32_t* result) {
    // Identity is decided by the underlying binder, so two interface objects wrapping the same
    // binder match. Unregistering the same callback twice gives 0, then -1.
    std::lock_guard<std::mutex> guard(mutex);
    // A null callback arrives as null (no generated code refuses it) and matches nothing.
    if (callback != nullptr && oldCallback != nullptr &&
        callback->asBinder() == oldCallback->asBinder()) {
        callback = nullptr;
        *result = 0;
    } else {
        *result = -1;
    }
    return ndk::ScopedAStatus::ok();
}

// Returns a counted reference, which keeps the callback alive through a call even if another
// thread unregisters it meanwhile. Since the lock ends here, a callback that registers or
// unregisters during the call does not deadlock.
std::shared_ptr<TestProvider::ICameraLORCallback> TestProvider::currentCallback() {
    std::lock_guard<std::mutex> guard(mutex);
    return callback;
}

ndk::ScopedAStatus TestProvider::submitRequest(const DataIPC& request, DataIPC* reply) {
    if (request.command == "echo") {
        *reply = cloneDataIpc(request);
        return ndk::ScopedAStatus::ok();
    }
    if (request.command == "seek") {
        // A received descriptor shares its file offset with the sender's, so the move is visible
        // there: with three descriptors the offsets become 100, 101 and 102.
        for (size_t i = 0; i < request.fds.size(); ++i) {
            lseek(request.fds[i].get(), kSeekBase + static_cast<off_t>(i), SEEK_SET);
        }
        reply->result = static_cast<int32_t>(request.fds.size());
        return ndk::ScopedAStatus::ok();
    }
    if (request.command == "callback" || request.command == "callbackInfo") {
        std::shared_ptr<ICameraLORCallback> target = currentCallback();
        if (target == nullptr) {
            return ndk::ScopedAStatus::fromExceptionCode(EX_ILLEGAL_STATE);
        }
        if (request.command == "callbackInfo") {
            ndk::ScopedAStatus status = target->getInterfaceVersion(&reply->sequence);
            if (!status.isOk()) return status;
            return target->getInterfaceHash(&reply->message);
        }
        // The request is const and its descriptors are move-only, so changing the command takes a
        // clone with duplicated descriptors.
        DataIPC outgoing = cloneDataIpc(request);
        outgoing.command = "fromService";
        return target->onLORCallback(outgoing, reply);
    }
    if (request.command == "fail") {
        return ndk::ScopedAStatus::fromServiceSpecificErrorWithMessage(kFailCode,
                                                                       "failed on purpose");
    }
    return ndk::ScopedAStatus::fromExceptionCode(EX_ILLEGAL_ARGUMENT);
}

void TestProvider::serve() {
    ABinderProcess_setThreadPoolMaxThreadCount(4);
    std::shared_ptr<TestProvider> provider = ndk::SharedRefBase::make<TestProvider>();
    // Without the name no client could find the service, so the child ends with status 3.
    if (AServiceManager_addService(provider->asBinder().get(), kInstance) != EX_NONE) {
        _exit(3);
    }
    // Published before joining the pool, which keeps this thread serving calls.
    publishBrokenProvider();
    ABinderProcess_joinThreadPool();
    _exit(0);
}
