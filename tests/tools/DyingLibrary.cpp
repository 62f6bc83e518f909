// A stand-in for the client library, for zubo-client tests only: a registration succeeds, and a
// death then comes in the two steps the library takes, each when the test says so. First the
// registration ends (hasSetCallback answers -1) once a file "registration-ended" is in
// $ZUBO_TEST_LIBRARY_FOLDER; then, once a file "notice" is there, another thread tells the
// host's callback of the death.
#include <CameraProviderConnector.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

namespace {

std::atomic<KMXCallback*> host{nullptr};

bool present(const char* name) {
    const char* folder = std::getenv("ZUBO_TEST_LIBRARY_FOLDER");
    return folder != nullptr && access((std::string(folder) + "/" + name).c_str(), F_OK) == 0;
}

int32_t registrationAnswer() {
    return present("registration-ended") ? -1 : 1;
}

void announceDeathWhenTold() {
    while (!present("notice")) usleep(10 * 1000);
    std::string outCommand;
    std::vector<uint8_t> outData;
    std::vector<int32_t> outFds;
    if (KMXCallback* callback = host.load()) {
        callback->onCallback(kZuboCameraProviderServiceDied, {}, {}, outCommand, outData, outFds);
    }
}

}  // namespace

extern "C" ZUBO_CLIENT_EXPORT int32_t submitZuboCameraProviderLORClient(
        const std::string& command, const std::vector<uint8_t>& data,
        const std::vector<int32_t>& /*fds*/, std::vector<uint8_t>& /*outData*/,
        std::vector<int32_t>& /*outFds*/) {
    if (command == "setCallbackToKmx") {
        KMXCallback* callback = nullptr;
        if (data.size() >= sizeof(callback)) std::memcpy(&callback, data.data(), sizeof(callback));
        if (callback != nullptr) host.store(callback);
        static std::once_flag started;
        std::call_once(started, [] { std::thread(announceDeathWhenTold).detach(); });
        return registrationAnswer();
    }
    if (command == "hasSetCallback") return registrationAnswer();
    return 0;
}
