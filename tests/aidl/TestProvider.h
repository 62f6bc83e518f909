// The provider service the cross-process interface tests talk to. It runs in a child process;
// the request's command picks what it does:
//   "echo"          reply = the request, descriptors duplicated
//   "seek"          moves the offset of request descriptor i to kSeekBase + i; reply.result =
//                   the number of descriptors
//   "callback"      calls the registered callback with the request (command "fromService") and
//                   replies with the callback's reply; a failed call's status is returned as is;
//                   EX_ILLEGAL_STATE if no callback (or a null one) is registered
//   "callbackInfo"  reply.sequence = the callback's interface version, reply.message its hash
//   "fail"          service-specific error kFailCode with message "failed on purpose"
// Any other command is answered with EX_ILLEGAL_ARGUMENT.
#pragma once

#include <CameraProviderConnector.h>
#include <aidl/vendor/zubo/hardware/zubocameraprovider/BnZuboCameraProvider.h>

#include <memory>
#include <mutex>
#include <string>

class TestProvider : public aidl::vendor::zubo::hardware::zubocameraprovider::BnZuboCameraProvider {
  public:
    using DataIPC = aidl::vendor::zubo::hardware::zubocameraprovider::IZuboCameraProvider::DataIPC;
    using ICameraLORCallback =
            aidl::vendor::zubo::hardware::zubocameraprovider::IZuboCameraProvider::ICameraLORCallback;

    static constexpr const char* kInstance = kZuboCameraProviderInstance;
    static constexpr const char* kVersionString = "zubo-test-provider 1.0";
    static constexpr int kSeekBase = 100;
    static constexpr int32_t kFailCode = 42;

    ndk::ScopedAStatus getVersionString(std::string* version) override;
    ndk::ScopedAStatus registerCallback(const std::shared_ptr<ICameraLORCallback>& callback,
                                        int32_t* result) override;
    ndk::ScopedAStatus submitRequest(const DataIPC& request, DataIPC* reply) override;
    ndk::ScopedAStatus unregisterCallback(const std::shared_ptr<ICameraLORCallback>& callback,
                                          int32_t* result) override;

    // Publishes a TestProvider under kInstance and a broken one (BrokenProvider.h), and serves
    // until killed. For a child process.
    [[noreturn]] static void serve();

  private:
    std::shared_ptr<ICameraLORCallback> currentCallback();

    std::mutex mutex;
    std::shared_ptr<ICameraLORCallback> callback;
};
