#include "CameraProviderConnectorAidl.h"

#include <android/binder_ibinder.h>
#include <android/binder_manager.h>
#include <android/binder_status.h>
#include <android/log.h>
#include <unistd.h>

#include "callback/KMXCallbackAidl.h"

#define LOG_TAG "RQS-CamProConn"
#define LOGD(...) __android_log_print(ANDROID_LOG_DEBUG, LOG_TAG, __VA_ARGS__)
#define LOGE(...) __android_log_print(ANDROID_LOG_ERROR, LOG_TAG, __VA_ARGS__)

namespace {

// Death callback; the cookie is the connector's address.
void onCameraProviderDied(void* cookie) {
    static_cast<CameraProviderConnectorAidl*>(cookie)->cameraProviderDied();
}

// A missing status object counts as failure, like one that is not OK.
bool succeeded(const ndk::ScopedAStatus& status) {
    return status.get() != nullptr && AStatus_isOk(status.get());
}

}  // namespace

CameraProviderConnectorAidl::CameraProviderConnectorAidl(KMXCallback* callback)
    : deathRecipient(AIBinder_DeathRecipient_new(onCameraProviderDied)),
      callbackBinder(ndk::SharedRefBase::make<KMXCallbackAidl>(callback)) {
}

// The death recipient goes first: deleting it ends its links and waits for a notice already
// running on a binder thread, which would otherwise use the members released below (a provider
// dying while the library is unloaded or the process exits). The rest then goes in reverse order
// of declaration: the callback binder object, the lock, the proxy.
CameraProviderConnectorAidl::~CameraProviderConnectorAidl() {
    deathRecipient = ndk::ScopedAIBinder_DeathRecipient();
}

std::shared_ptr<CameraProviderConnectorAidl::IZuboCameraProvider>
CameraProviderConnectorAidl::loadProvider() const {
    return std::atomic_load(&provider);
}

void CameraProviderConnectorAidl::storeProvider(std::shared_ptr<IZuboCameraProvider> value) {
    std::atomic_store(&provider, std::move(value));
}

CameraProviderConnectorAidl::KMXCallbackAidl& CameraProviderConnectorAidl::callbackObject() const {
    return static_cast<KMXCallbackAidl&>(*callbackBinder);
}

void CameraProviderConnectorAidl::connectZuboCameraProvider() {
    MutexLock guard(lock);
    if (loadProvider() != nullptr) {
        return;
    }
    LOGD("connect ZuboCameraProvider aidl");
    std::shared_ptr<IZuboCameraProvider> proxy;
    {
        ndk::SpAIBinder binder(AServiceManager_waitForService(kZuboCameraProviderInstance));
        proxy = IZuboCameraProvider::fromBinder(binder);
    }
    if (proxy == nullptr) {
        LOGE("connect ZuboCameraProvider aidl failed");
        return;
    }
    binder_status_t linked;
    {
        ndk::SpAIBinder binder = proxy->asBinder();
        linked = AIBinder_linkToDeath(binder.get(), deathRecipient.get(), this);
    }
    // A service that died between the lookup and the link would never send a death notice; keep
    // no proxy, so the next call looks the service up again. Other link failures (a service in
    // this same process cannot be linked to) leave a usable proxy.
    if (linked == STATUS_DEAD_OBJECT) {
        LOGE("connect ZuboCameraProvider aidl failed");
        return;
    }
    storeProvider(std::move(proxy));
    LOGD("connect ZuboCameraProvider aidl succeeded");
}

void CameraProviderConnectorAidl::cameraProviderDied() {
    LOGE("aidl camera provider died! cookie");
    {
        MutexLock guard(lock);
        if (std::shared_ptr<IZuboCameraProvider> current = loadProvider(); current != nullptr) {
            ndk::SpAIBinder binder = current->asBinder();
            AIBinder_unlinkToDeath(binder.get(), deathRecipient.get(), this);
        }
        storeProvider(nullptr);
        callbackRegistered.markDied();
    }
    // Without the lock, so that the host may call back into the connector from the notice.
    KMXCallback* host = callbackObject().getCallback();
    if (host == nullptr) {
        return;
    }
    std::string outCommand;
    std::vector<uint8_t> outData;
    std::vector<int32_t> outFds;
    host->onCallback(kZuboCameraProviderServiceDied, {}, {}, outCommand, outData, outFds);
}

void CameraProviderConnectorAidl::submitToKmx(const std::string& command,
                                              const std::vector<uint8_t>& data,
                                              const std::vector<int32_t>& fds,
                                              std::vector<uint8_t>& outData,
                                              std::vector<int32_t>& outFds) {
    LOGD("submit to kmx aidl E");
    connectZuboCameraProvider();

    DataIPC request;
    request.command = command;
    request.payload = data;
    // The request owns and closes what it carries, so it gets duplicates; the caller keeps its
    // own descriptors. One that cannot be duplicated stops the request from going out at all.
    bool forwarded = true;
    request.fds.reserve(fds.size());
    for (int32_t fd : fds) {
        int copy = dup(fd);
        if (copy < 0) {
            forwarded = false;
            break;
        }
        request.fds.emplace_back(copy);
    }
    DataIPC reply;

    bool sent = false;
    if (std::shared_ptr<IZuboCameraProvider> proxy = loadProvider(); proxy != nullptr && forwarded) {
        sent = succeeded(proxy->submitRequest(request, &reply));
    }
    if (!sent) {
        LOGE("submit to kmx aidl failed %p", static_cast<void*>(loadProvider().get()));
    }

    if (!reply.payload.empty()) {
        outData = reply.payload;
    }
    if (!reply.fds.empty()) {
        outFds.resize(reply.fds.size());
        for (size_t i = 0; i < reply.fds.size(); ++i) {
            outFds[i] = dup(reply.fds[i].get());
        }
    }
    LOGD("submit to kmx aidl X");
}

void CameraProviderConnectorAidl::setCallbackToKmx(KMXCallback* callback) {
    if (callback != nullptr) {
        callbackObject().setCallback(callback);
    }
    connectZuboCameraProvider();
    LOGD("set callback to kmx aidl E");

    int32_t unused = 0;
    const uint64_t deaths = callbackRegistered.beginRegistration();
    bool registered = false;
    if (std::shared_ptr<IZuboCameraProvider> proxy = loadProvider(); proxy != nullptr) {
        registered = succeeded(proxy->registerCallback(callbackBinder, &unused));
    }
    if (registered) {
        LOGD("set callback to kmx aidl succeeded");
        // A death since the registration began took this registration with it.
        callbackRegistered.markRegistered(deaths);
    } else {
        LOGE("set callback to kmx aidl failed %p", static_cast<void*>(loadProvider().get()));
    }
    LOGD("set callback to kmx aidl X");
}

bool CameraProviderConnectorAidl::hasSetCallback() {
    return callbackRegistered.isRegistered();
}
