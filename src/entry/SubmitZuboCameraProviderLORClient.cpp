// The command entry point that hosts find with dlsym.
#include <CameraProviderConnector.h>
#include <android/log.h>

#include <algorithm>
#include <cstring>

#include "ProcessConnector.h"
#include "connector/CameraProviderConnectorAidl.h"
#include "connector/Fence.h"

namespace {

constexpr char kSetCallback[] = "setCallbackToKmx";
constexpr char kHasSetCallback[] = "hasSetCallback";
constexpr char kSubmit[] = "submitToKmx";

int32_t registrationAnswer(CameraProviderConnector* connector) {
    return connector->hasSetCallback() ? 1 : -1;
}

// Eight bytes of native-order pointer, unaligned; anything shorter stands for null.
KMXCallback* callbackFrom(const std::vector<uint8_t>& data) {
    KMXCallback* callback = nullptr;
    if (data.size() >= sizeof(callback)) {
        std::memcpy(&callback, data.data(), sizeof(callback));
    }
    return callback;
}

// Inner command up to the first zero byte; the payload is everything after it. Data with no
// zero byte is all command and no payload. The payload is copied once, here, and then moved
// into the request.
void submit(const std::vector<uint8_t>& data, const std::vector<int32_t>& fds,
            std::vector<uint8_t>& outData, std::vector<int32_t>& outFds) {
    const auto zero = std::find(data.begin(), data.end(), uint8_t{0});
    const std::string inner(data.begin(), zero);
    std::vector<uint8_t> payload;
    if (zero != data.end()) {
        payload.assign(zero + 1, data.end());
    }
    if (CameraProviderConnectorAidl* connector = processConnectorAidl(); connector != nullptr) {
        connector->submitOwnedPayload(inner, std::move(payload), fds, outData, outFds);
    }
}

}  // namespace

extern "C" int32_t submitZuboCameraProviderLORClient(const std::string& command,
                                                     const std::vector<uint8_t>& data,
                                                     const std::vector<int32_t>& fds,
                                                     std::vector<uint8_t>& outData,
                                                     std::vector<int32_t>& outFds) {
    // Hosts poll hasSetCallback; logging it would flood the log.
    if (command != kHasSetCallback) {
        __android_log_print(ANDROID_LOG_DEBUG, zubo::client::kLogTag, "submit %s %d %d",
                            command.c_str(), static_cast<int32_t>(data.size()),
                            static_cast<int32_t>(fds.size()));
    }

    if (command == kSetCallback) {
        CameraProviderConnector* connector = CameraProviderConnector::getCameraProviderConnector();
        connector->setCallbackToKmx(callbackFrom(data));
        return registrationAnswer(connector);
    }
    if (command == kHasSetCallback) {
        return registrationAnswer(CameraProviderConnector::getCameraProviderConnector());
    }
    if (command == kSubmit) {
        // Splitting the data copies the payload, which may not fit in memory: that fails this
        // submission like any other failure, in the log.
        zubo::client::fenced("submitToKmx", [&] { submit(data, fds, outData, outFds); });
        return 0;
    }
    return 0;
}
