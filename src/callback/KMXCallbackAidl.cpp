#include "KMXCallbackAidl.h"

#include <android/binder_status.h>
#include <unistd.h>

#include <string>
#include <vector>

CameraProviderConnectorAidl::KMXCallbackAidl::KMXCallbackAidl(KMXCallback* callback)
    : callback(callback) {
}

ndk::ScopedAStatus CameraProviderConnectorAidl::KMXCallbackAidl::onLORCallback(const DataIPC& in,
                                                                               DataIPC* out) {
    // The numbers are lent to the host for the call; the request keeps owning the descriptors.
    std::vector<int32_t> fds;
    fds.reserve(in.fds.size());
    for (const ndk::ScopedFileDescriptor& fd : in.fds) {
        fds.push_back(fd.get());
    }

    std::string outCommand;
    std::vector<uint8_t> outData;
    std::vector<int32_t> outFds;

    if (KMXCallback* host = getCallback(); host != nullptr) {
        host->onCallback(in.command, in.payload, fds, outCommand, outData, outFds);
    }

    if (out != nullptr) {
        out->command = outCommand;
        out->payload = outData;
        // The host handed these over: the reply owns and closes them. Entries already in the
        // reply stay in front.
        for (int32_t fd : outFds) {
            out->fds.emplace_back(fd);
        }
        out->result = 0;
    } else {
        // Nothing will take the descriptors the host handed over; close them rather than leak.
        for (int32_t fd : outFds) {
            close(fd);
        }
    }
    return ndk::ScopedAStatus(AStatus_newOk());
}
