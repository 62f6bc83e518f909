// The README's host that links the library and calls the connector directly, whole: built with
// the README's build line for that route and run against the provider simulator by
// check_readme_hosts.py. The code between the markers is the README's, word for word.
#include <CameraProviderConnector.h>
#include <android/binder_process.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

class PrintingCallback : public KMXCallback {
  public:
    void onCallback(const std::string& command, const std::vector<uint8_t>&,
                    const std::vector<int32_t>&, std::string&, std::vector<uint8_t>&,
                    std::vector<int32_t>&) override {
        std::printf("callback: %s\n", command.c_str());
    }
};

PrintingCallback myCallback;

}  // namespace

int main() {
    ABinderProcess_setThreadPoolMaxThreadCount(2);
    ABinderProcess_startThreadPool();

    // The README's text, as it is there.
    // clang-format off
    // README begin
    CameraProviderConnector* connector = CameraProviderConnector::getCameraProviderConnector();

    std::vector<uint8_t> payload = {1, 2, 3};
    std::vector<uint8_t> reply;
    std::vector<int32_t> replyFds;  // duplicates, yours to close
    connector->submitToKmx("capture", payload, /*fds=*/{}, reply, replyFds);

    connector->setCallbackToKmx(&myCallback);  // lives as long as the library may call it
    bool registered = connector->hasSetCallback();
    // README end
    // clang-format on

    std::printf("reply: %zu bytes, registered: %d\n", reply.size(), registered ? 1 : -1);
    return reply == payload && registered ? 0 : 1;
}
