// The README's host that loads the library by name, whole: built with the README's build line
// for that route and run against the provider simulator by check_readme_hosts.py. The code
// between the markers is the README's, word for word.
#include <CameraProviderConnector.h>
#include <android/binder_process.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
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
    void* lib = dlopen("libzubo.lor.zubocameraprovider.client.so", RTLD_NOW);
    auto submit = reinterpret_cast<SubmitZuboCameraProviderLORClientFn>(
            dlsym(lib, "submitZuboCameraProviderLORClient"));

    std::vector<uint8_t> data = {'c', 'a', 'p', 't', 'u', 'r', 'e', 0, /* payload */ 1, 2, 3};
    std::vector<uint8_t> reply;
    std::vector<int32_t> replyFds;  // duplicates, yours to close
    submit("submitToKmx", data, /*fds=*/{}, reply, replyFds);  // always 0

    KMXCallback* callback = &myCallback;  // lives as long as the library may call it
    std::vector<uint8_t> pointer(sizeof(callback));
    memcpy(pointer.data(), &callback, sizeof(callback));
    int32_t registered = submit("setCallbackToKmx", pointer, {}, reply, replyFds);  // 1 or -1
    // README end
    // clang-format on

    std::printf("reply: %zu bytes, registered: %d\n", reply.size(), registered);
    return reply == std::vector<uint8_t>{1, 2, 3} && registered == 1 ? 0 : 1;
}
