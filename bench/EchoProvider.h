// The provider the library is measured against: submitRequest answers with the request's command
// and a copy of its payload, so that request and reply carry the same bytes.
#pragma once

#include <aidl/vendor/zubo/hardware/zubocameraprovider/BnZuboCameraProvider.h>

#include <memory>
#include <string>

namespace zubo::bench {

class EchoProvider : public aidl::vendor::zubo::hardware::zubocameraprovider::BnZuboCameraProvider {
  public:
    using DataIPC = aidl::vendor::zubo::hardware::zubocameraprovider::IZuboCameraProvider::DataIPC;
    using ICameraLORCallback =
            aidl::vendor::zubo::hardware::zubocameraprovider::IZuboCameraProvider::ICameraLORCallback;

    ndk::ScopedAStatus getVersionString(std::string* version) override;
    ndk::ScopedAStatus registerCallback(const std::shared_ptr<ICameraLORCallback>& callback,
                                        int32_t* result) override;
    ndk::ScopedAStatus submitRequest(const DataIPC& in, DataIPC* out) override;
    ndk::ScopedAStatus unregisterCallback(const std::shared_ptr<ICameraLORCallback>& callback,
                                          int32_t* result) override;

    // Publishes an EchoProvider under the library's instance name and serves until killed.
    // Returns an exit status if it cannot publish.
    static int serve();
};

}  // namespace zubo::bench
