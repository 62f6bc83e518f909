// A provider service for tests, run in a child process. Its behaviour is chosen by the request's
// command, so a test drives it through the library under test:
//   "echo"               reply payload = request payload, fds = duplicates of the request's fds
//   "empty"              reply left at its defaults
//   "fds"                reply with as many descriptors as the payload's first byte says;
//                        descriptor i leads to a memfd holding "fd<i>"; payload "fds"
//   "fail"               fills the reply payload and returns a service-specific error
//   "callback"           calls every registered callback with command "fromService", the
//                        request's payload and fds; replies with the callback's command in
//                        `message`, its payload, its result and duplicates of its fds
//   "callback-describe"  as "callback", but the reply payload lists the contents of the
//                        descriptors the callback answered with, joined by ',', and has no fds
//   "callback-parallel"  calls the last registered callback from two service threads at once
//   "reject-registrations"  later registerCallback calls answer with an error
//   "call-on-register"   later registerCallback calls first call the new callback with
//                        command "registering", then succeed
//   "stats"              payload = "<registerCallback calls> <submitRequest calls>"
//   "exit"               the process exits before answering
//   anything else        reflect: payload = command, a zero byte, the request payload;
//                        fds = duplicates of the request's fds
#pragma once

#include <CameraProviderConnector.h>
#include <aidl/vendor/zubo/hardware/zubocameraprovider/BnZuboCameraProvider.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class FakeProvider : public aidl::vendor::zubo::hardware::zubocameraprovider::BnZuboCameraProvider {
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

    static constexpr const char* kInstance = kZuboCameraProviderInstance;

    // Publishes a FakeProvider under kInstance and serves until killed. For a child process.
    [[noreturn]] static void serve();

  private:
    ndk::ScopedAStatus callCallbacks(const DataIPC& in, DataIPC* out, bool describe);
    ndk::ScopedAStatus callInParallel(const DataIPC& in, DataIPC* out);
    std::vector<std::shared_ptr<ICameraLORCallback>> registered();

    std::mutex mutex;
    std::vector<std::shared_ptr<ICameraLORCallback>> callbacks;
    std::atomic<int> registrations{0};
    std::atomic<int> requests{0};
    std::atomic<bool> rejectRegistrations{false};
    std::atomic<bool> callOnRegister{false};
};

// Publishes under the provider's instance name a binder of some other interface, and serves.
[[noreturn]] void serveWrongInterface();
