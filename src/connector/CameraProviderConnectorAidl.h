// The connector that talks to the camera provider service over binder.
#pragma once

#include <CameraProviderConnector.h>
#include <aidl/vendor/zubo/hardware/zubocameraprovider/IZuboCameraProvider.h>
#include <android/binder_auto_utils.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Mutex.h"
#include "RegistrationState.h"
#include "ThreadAnnotations.h"

class ZUBO_CLIENT_EXPORT CameraProviderConnectorAidl : public CameraProviderConnector {
  public:
    using IZuboCameraProvider =
            ::aidl::vendor::zubo::hardware::zubocameraprovider::IZuboCameraProvider;
    using ICameraLORCallback = IZuboCameraProvider::ICameraLORCallback;
    using DataIPC = IZuboCameraProvider::DataIPC;

    // The binder object through which the service calls the host's KMXCallback.
    class KMXCallbackAidl;

    // callback may be null. Makes the death recipient and the callback binder object; does not
    // contact the service.
    explicit CameraProviderConnectorAidl(KMXCallback* callback);
    ~CameraProviderConnectorAidl() override;

    CameraProviderConnectorAidl(const CameraProviderConnectorAidl&) = delete;
    CameraProviderConnectorAidl& operator=(const CameraProviderConnectorAidl&) = delete;

    void connectZuboCameraProvider() override EXCLUDES(lock);
    void submitToKmx(const std::string& command, const std::vector<uint8_t>& data,
                     const std::vector<int32_t>& fds, std::vector<uint8_t>& outData,
                     std::vector<int32_t>& outFds) override EXCLUDES(lock);
    void setCallbackToKmx(KMXCallback* callback) override EXCLUDES(lock);
    bool hasSetCallback() override;

    // Runs on a binder thread when the service dies.
    void cameraProviderDied() EXCLUDES(lock);

  private:
    // provider is written only under lock but read without it: a reader must never wait for a
    // lookup that another thread is blocked in. The copy it gets keeps the proxy alive for its
    // call even if a death empties provider meanwhile.
    std::shared_ptr<IZuboCameraProvider> loadProvider() const;
    void storeProvider(std::shared_ptr<IZuboCameraProvider> value) REQUIRES(lock);

    KMXCallbackAidl& callbackObject() const;

    ndk::ScopedAIBinder_DeathRecipient deathRecipient;
    std::shared_ptr<IZuboCameraProvider> provider;
    Mutex lock;
    RegistrationState callbackRegistered;
    std::shared_ptr<ICameraLORCallback> callbackBinder;
};
