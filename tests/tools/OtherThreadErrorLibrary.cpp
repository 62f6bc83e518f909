// A stand-in for the client library, for zubo-client tests only: its submitToKmx succeeds, but
// another thread of the process logs an error under the library's tag while it runs, as a death
// notice or a host thread of its own might. Whether the client counts that error against the
// submission is what the test looks at. It also logs an information line under a tag of its own,
// which only --verbose given twice (every tag) shows.
#include <CameraProviderConnector.h>
#include <android/log.h>

#include <thread>

extern "C" ZUBO_CLIENT_EXPORT int32_t
submitZuboCameraProviderLORClient(const std::string& command, const std::vector<uint8_t>& /*data*/,
                                  const std::vector<int32_t>& /*fds*/,
                                  std::vector<uint8_t>& outData, std::vector<int32_t>& /*outFds*/) {
    if (command != "submitToKmx") return -1;
    __android_log_print(ANDROID_LOG_INFO, "zubo-test-other", "a line of another tag");
    std::thread([] {
        __android_log_print(ANDROID_LOG_ERROR, "RQS-CamProConn", "an error of another thread");
    }).join();
    outData = {'o', 'k'};
    return 0;
}
