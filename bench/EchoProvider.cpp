/*
 * Runs a camera provider that does no camera work, so a timed call consists of the interface's own
 * transport and copying. The process enters through serve, which starts the binder threads,
 * publishes the object and then lends its own thread to the pool.
 */
#include "EchoProvider.h"

#include <CameraProviderConnector.h>
#include <android/binder_manager.h>
#include <android/binder_process.h>

#include "EchoService.h"

namespace zubo::bench {

ndk::ScopedAStatus EchoProvider::getVersionString(std::string* version) {
    *version = "zubo bench echo provider";
    return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus EchoProvider::registerCallback(const std::shared_ptr<ICameraLORCallback>&,
                                                  int32_t* result) {
    *result = 0;
    return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus EchoProvider::submitRequest(const DataIPC& in, DataIPC* out) {
    // Only command and payload are set; the reply's other fields keep the values they came in
    // with.
    out->command = in.command;
    out->payload = in.payload;
    return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus EchoProvider::unregisterCallback(const std::shared_ptr<ICameraLORCallback>&,
                                                    int32_t* result) {
    *result = 0;
    return ndk::ScopedAStatus::ok();
}

int EchoProvider::serve() {
    auto provider = ndk::SharedRefBase::make<EchoProvider>();
    // Enough binder threads for every host thread the benchmark runs.
    ABinderProcess_setThreadPoolMaxThreadCount(kMaxHostThreads);
    // Threads run before the name is published, so a client's first call finds one waiting.
    ABinderProcess_startThreadPool();
    if (AServiceManager_addService(provider->asBinder().get(), kZuboCameraProviderInstance) !=
        EX_NONE) {
        return 3;
    }
    ABinderProcess_joinThreadPool();
    // Joining normally lasts as long as the process; a distinct status separates its return from a
    // failed publication.
    return 4;
}

}  // namespace zubo::bench
