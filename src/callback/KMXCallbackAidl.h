// The callback binder object registered with the service: it turns the service's requests into
// calls of the host's KMXCallback. Nested in the connector, whose declaration it therefore needs.
#pragma once

#include <CameraProviderConnector.h>
#include <aidl/vendor/zubo/hardware/zubocameraprovider/IZuboCameraProvider.h>

#include <atomic>

#include "connector/CameraProviderConnectorAidl.h"

class ZUBO_CLIENT_EXPORT CameraProviderConnectorAidl::KMXCallbackAidl
    : public IZuboCameraProvider::BnCameraLORCallback {
  public:
    // callback may be null; it is not owned.
    explicit KMXCallbackAidl(KMXCallback* callback);

    ndk::ScopedAStatus onLORCallback(const DataIPC& in, DataIPC* out) override;

    // The host's callback, shared with host threads that replace it and binder threads that call
    // it; it guards no other state, so relaxed ordering would do, but acquire/release keeps the
    // host's object fully visible to the binder thread that first calls it. The connector
    // clears it when it is destroyed, so that a late call from the service reaches no host.
    KMXCallback* getCallback() const {
        return callback.load(std::memory_order_acquire);
    }
    void setCallback(KMXCallback* value) {
        callback.store(value, std::memory_order_release);
    }

  private:
    std::atomic<KMXCallback*> callback;
};
