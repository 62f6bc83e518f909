// The client library as a host sees it: loaded by file name with dlopen, driven through the one
// unmangled entry point found with dlsym.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "CameraProviderConnector.h"

namespace zubo::client {

class ClientLibrary {
  public:
    static constexpr const char* kFileName = "libzubo.lor.zubocameraprovider.client.so";
    static constexpr const char* kPathVariable = "ZUBO_CLIENT_LIBRARY";
    // The tag of the library's log lines.
    static constexpr const char* kLogTag = "RQS-CamProConn";

    // The library to load when --library is not given: $ZUBO_CLIENT_LIBRARY, else the build
    // tree's copy next to this executable (<exe dir>/../src/<file>), else the bare file name
    // (the dynamic loader's search, as on a device).
    static std::string defaultPath();

    // Never unloaded: binder threads may call into it until the process ends.
    bool load(const std::string& path, std::string* error);
    bool loaded() const {
        return entry != nullptr;
    }
    // The file the loader actually opened, as an absolute path (the loader's search may have
    // found a bare file name anywhere on its path).
    std::string loadedPath() const;
    // An address inside the loaded library (its entry point), for what the loader knows of it.
    const void* entryAddress() const {
        return reinterpret_cast<const void*>(entry);
    }

    int32_t setCallback(KMXCallback* callback);
    int32_t hasCallback();
    // Sends "submitToKmx" with `command`, a zero byte, then `payload`.
    void submit(const std::string& command, const std::vector<uint8_t>& payload,
                const std::vector<int32_t>& fds, std::vector<uint8_t>* outData,
                std::vector<int32_t>* outFds);

  private:
    SubmitZuboCameraProviderLORClientFn entry = nullptr;
};

}  // namespace zubo::client
