// A stand-in for the client library, for zubo-client tests only, that fails as the library does
// and logs as it does: each failure line, then (unless $ZUBO_TEST_REASON is unset: an older
// library) a reason line of its own on the same thread. The inner command of a submission says
// what happens:
//   "fail"             the submission fails with $ZUBO_TEST_REASON
//   "fail-connect"     the connect fails first with $ZUBO_TEST_CONNECT_REASON, then the submission
//   "fail-transport"   the binder runtime logs an error on the calling thread first, then "fail"
//   "fail-elsewhere"   the reason line comes from another thread (so it is no reason of this call)
//   anything else      the reply is "ok"
// A registration fails the same way when $ZUBO_TEST_REASON is set, and answers -1.
#include <CameraProviderConnector.h>
#include <android/log.h>

#include <cstdlib>
#include <string>
#include <thread>

namespace {

constexpr const char* kTag = "RQS-CamProConn";

void failed(const char* operation, bool withPointer) {
    if (withPointer) {
        __android_log_print(ANDROID_LOG_ERROR, kTag, "%s failed %p", operation, nullptr);
    } else {
        __android_log_print(ANDROID_LOG_ERROR, kTag, "%s failed", operation);
    }
}

void because(const char* operation, const char* variable) {
    const char* reason = std::getenv(variable);
    if (reason != nullptr) __android_log_print(ANDROID_LOG_ERROR, kTag, "%s failed: %s", operation, reason);
}

}  // namespace

extern "C" ZUBO_CLIENT_EXPORT int32_t submitZuboCameraProviderLORClient(
        const std::string& command, const std::vector<uint8_t>& data,
        const std::vector<int32_t>& /*fds*/, std::vector<uint8_t>& outData,
        std::vector<int32_t>& /*outFds*/) {
    constexpr const char* kSubmit = "submit to kmx aidl";
    if (command == "setCallbackToKmx") {
        if (std::getenv("ZUBO_TEST_REASON") == nullptr) return 1;
        failed("set callback to kmx aidl", true);
        because("set callback to kmx aidl", "ZUBO_TEST_REASON");
        return -1;
    }
    if (command != "submitToKmx") return -1;
    const std::string inner(reinterpret_cast<const char*>(data.data()));
    if (inner == "fail-connect") {
        failed("connect ZuboCameraProvider aidl", false);
        because("connect ZuboCameraProvider aidl", "ZUBO_TEST_CONNECT_REASON");
    }
    if (inner == "fail-transport") {
        __android_log_print(ANDROID_LOG_ERROR, "binder_ndk", "a transport's own error line");
    }
    if (inner.rfind("fail", 0) != 0) {
        outData = {'o', 'k'};
        return 0;
    }
    failed(kSubmit, true);
    if (inner == "fail-elsewhere") {
        std::thread([] { because(kSubmit, "ZUBO_TEST_REASON"); }).join();
    } else {
        because(kSubmit, "ZUBO_TEST_REASON");
    }
    return 0;
}
