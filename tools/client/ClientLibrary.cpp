#include "ClientLibrary.h"

#include <dlfcn.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "FileInput.h"

namespace zubo::client {

std::string ClientLibrary::defaultPath() {
    const char* fromEnvironment = std::getenv(kPathVariable);
    if (fromEnvironment != nullptr && fromEnvironment[0] != '\0') return fromEnvironment;
    char exe[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    if (n > 0) {
        std::string path(exe, static_cast<size_t>(n));
        size_t slash = path.rfind('/');
        if (slash != std::string::npos) {
            std::string candidate = path.substr(0, slash) + "/../src/" + kFileName;
            if (access(candidate.c_str(), R_OK) == 0) return candidate;
        }
    }
    return kFileName;
}

bool ClientLibrary::load(const std::string& path, std::string* error) {
    // The loader would wait forever on a FIFO: a path (not a bare name for the loader's search)
    // that leads to anything but a regular file is refused first. A missing one is left to the
    // loader, whose message says so.
    struct stat st = {};
    if (path.find('/') != std::string::npos && stat(path.c_str(), &st) == 0 &&
        !S_ISREG(st.st_mode)) {
        *error = path + ": " + tools::notRegular(st.st_mode);
        return false;
    }
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        *error = why != nullptr ? why : "dlopen failed";
        // A name without a slash is looked for on the loader's path only; one that names
        // something here that is no library (a folder, say) is most likely what was meant.
        if (path.find('/') == std::string::npos && stat(path.c_str(), &st) == 0 &&
            !S_ISREG(st.st_mode)) {
            *error = path + ": " + tools::notRegular(st.st_mode);
        }
        return false;
    }
    void* symbol = dlsym(handle, "submitZuboCameraProviderLORClient");
    if (symbol == nullptr) {
        *error = path + " has no symbol submitZuboCameraProviderLORClient";
        return false;
    }
    entry = reinterpret_cast<SubmitZuboCameraProviderLORClientFn>(symbol);
    return true;
}

std::string ClientLibrary::loadedPath() const {
    Dl_info info = {};
    if (entry == nullptr || dladdr(reinterpret_cast<void*>(entry), &info) == 0 ||
        info.dli_fname == nullptr) {
        return "";
    }
    char resolved[PATH_MAX];
    return realpath(info.dli_fname, resolved) != nullptr ? resolved : info.dli_fname;
}

int32_t ClientLibrary::setCallback(KMXCallback* callback) {
    // The entry point reads the pointer from the first 8 bytes, in the process's byte order.
    std::vector<uint8_t> data(8, 0);
    std::memcpy(data.data(), &callback, sizeof(callback));
    std::vector<uint8_t> outData;
    std::vector<int32_t> outFds;
    return entry("setCallbackToKmx", data, {}, outData, outFds);
}

int32_t ClientLibrary::hasCallback() {
    std::vector<uint8_t> outData;
    std::vector<int32_t> outFds;
    return entry("hasSetCallback", {}, {}, outData, outFds);
}

void ClientLibrary::submit(const std::string& command, const std::vector<uint8_t>& payload,
                           const std::vector<int32_t>& fds, std::vector<uint8_t>* outData,
                           std::vector<int32_t>* outFds) {
    std::vector<uint8_t> data(command.begin(), command.end());
    data.push_back(0);
    data.insert(data.end(), payload.begin(), payload.end());
    entry("submitToKmx", data, fds, *outData, *outFds);
}

}  // namespace zubo::client
