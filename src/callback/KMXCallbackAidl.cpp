#include "KMXCallbackAidl.h"

#include <android/binder_status.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "connector/Fence.h"

using zubo::client::fenced;

CameraProviderConnectorAidl::KMXCallbackAidl::KMXCallbackAidl(KMXCallback* callback)
    : callback(callback) {
}

ndk::ScopedAStatus CameraProviderConnectorAidl::KMXCallbackAidl::onLORCallback(const DataIPC& in,
                                                                               DataIPC* out) {
    std::string outCommand;
    std::vector<uint8_t> outData;
    std::vector<int32_t> outFds;

    // A host that throws is logged and answers as no host would: an empty reply. What it handed
    // over before throwing is still ours to close.
    const bool answered = fenced("KMX callback", [&] {
        // The numbers are lent to the host for the call; the request keeps owning the
        // descriptors.
        std::vector<int32_t> fds;
        fds.reserve(in.fds.size());
        for (const ndk::ScopedFileDescriptor& fd : in.fds) {
            fds.push_back(fd.get());
        }
        if (KMXCallback* host = getCallback(); host != nullptr) {
            host->onCallback(in.command, in.payload, fds, outCommand, outData, outFds);
        }
    });
    if (!answered) {
        outCommand.clear();
        outData.clear();
    }

    // The reply takes the host's descriptors only if it can take all of them.
    const bool fdsTaken = answered && out != nullptr && fenced("KMX callback reply", [&] {
                              out->fds.reserve(out->fds.size() + outFds.size());
                          });
    if (out != nullptr) {
        out->command = std::move(outCommand);
        out->payload = std::move(outData);
        // The host handed these over: the reply owns and closes them. Entries already in the
        // reply stay in front.
        if (fdsTaken) {
            for (int32_t fd : outFds) {
                out->fds.emplace_back(fd);
            }
        }
        out->result = 0;
    }
    if (!fdsTaken) {
        // Nothing will own the descriptors the host handed over; close them rather than leak.
        for (int32_t fd : outFds) {
            close(fd);
        }
    }
    return ndk::ScopedAStatus(AStatus_newOk());
}
