// Hand-made registry peers.
#include "RawPeer.h"

#include <android/binder_manager.h>
#include <android/binder_parcel_utils.h>
#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <future>

#include "objects/Binder.h"
#include "parcel/Parcel.h"
#include "registry/Registry.h"
#include "wire/Wire.h"

namespace zubo::binder_test {

namespace {

bool fill(const std::string& path, struct sockaddr_un* address) {
    std::memset(address, 0, sizeof(*address));
    address->sun_family = AF_UNIX;
    // The terminating zero must fit too: with Linux's 108-byte sun_path, a path of 107 characters
    // passes and one of 108 is refused rather than cut short.
    if (path.size() >= sizeof(address->sun_path)) return false;
    std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
    return true;
}

}  // namespace

std::string entryPath(const std::string& folder, const std::string& instance) {
    return folder + "/" + Registry::entryName(instance);
}

// Returns a connected socket the caller must close, or -1. With nonBlocking, a full listen queue
// makes connect() fail at once instead of waiting for room, so -1 can also mean "queue full"; the
// socket returned then stays non-blocking.
int connectRaw(const std::string& path, bool nonBlocking) {
    struct sockaddr_un address;
    if (!fill(path, &address)) return -1;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | (nonBlocking ? SOCK_NONBLOCK : 0), 0);
    if (fd < 0) return -1;
    if (connect(fd, reinterpret_cast<struct sockaddr*>(&address), sizeof(address)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

int listenRaw(const std::string& path, int backlog) {
    struct sockaddr_un address;
    if (!fill(path, &address)) return -1;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // bind() fails on a path that already exists, even a socket file whose listener is gone.
    // Closing the listener does not remove the file, so callers unlink it themselves.
    unlink(path.c_str());
    if (bind(fd, reinterpret_cast<struct sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(fd, backlog) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Turns the timeout into a fixed deadline. Whatever is heard other than Welcome or Busy gives
// nullopt, and fd stays open in every case.
std::optional<handshake::Answer> readHello(int fd, std::chrono::milliseconds timeout) {
    switch (handshake::awaitHello(fd, std::chrono::steady_clock::now() + timeout)) {
        case handshake::Heard::Welcome:
            return handshake::Answer::Welcome;
        case handshake::Heard::Busy:
            return handshake::Answer::Busy;
        default:
            return std::nullopt;
    }
}

uid_t listenerUid(const std::string& path) {
    int fd = connectRaw(path, true);
    // As an unsigned uid_t this is the largest value, so a caller polling for a given uid simply
    // tries again.
    if (fd < 0) return static_cast<uid_t>(-1);
    uid_t uid;
    handshake::peerIsOurUser(fd, &uid);
    close(fd);
    return uid;
}

// On success the caller owns both the proxy and *accepted; on failure the proxy is null and
// *accepted is -1. The lookup needs its own thread because this one has to send the hello it
// blocks on.
ndk::SpAIBinder lookUpRawService(int listener, const std::string& instance, int* accepted) {
    // The lookup waits for the service's hello.
    auto lookup = std::async(std::launch::async, [instance] {
        return ndk::SpAIBinder(AServiceManager_checkService(instance.c_str()));
    });
    *accepted = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ndk::SpAIBinder proxy;
    if (*accepted >= 0 && handshake::sendHello(*accepted, handshake::Answer::Welcome) &&
        lookup.wait_for(std::chrono::seconds(20)) == std::future_status::ready) {
        proxy = lookup.get();
    }
    if (proxy.get() == nullptr && *accepted >= 0) {
        // The future's destructor waits for the lookup thread, so our end is closed first: a
        // lookup still waiting on this connection sees it end.
        close(*accepted);
        *accepted = -1;
    }
    return proxy;
}

// Associating a class makes the proxy ask its peer for the interface descriptor, so it runs on
// another thread while this one plays the service and answers with clazz's own descriptor.
bool associateRawService(AIBinder* proxy, int accepted, const AIBinder_Class* clazz) {
    auto associated = std::async(std::launch::async,
                                 [proxy, clazz] { return AIBinder_associateClass(proxy, clazz); });
    wire::Frame query;
    const char* why = nullptr;
    bool answered = wire::readFrame(accepted, &query, &why, false) == wire::ReadResult::Ok &&
                    query.header.code == kInterfaceTransaction;
    if (answered) {
        ndk::ScopedAParcel reply(AParcel_create());
        answered =
                ndk::AParcel_writeString(
                        reply.get(), std::string(AIBinder_Class_getDescriptor(clazz))) == STATUS_OK;
        wire::Header header = wire::makeHeader(wire::Type::Reply);
        // The reply carries the query's txid, which ties it to the waiting call.
        header.txid = query.header.txid;
        header.code = static_cast<uint32_t>(STATUS_OK);
        header.dataSize = static_cast<uint32_t>(reply.get()->data.size());
        answered = answered &&
                   wire::writeFrame(accepted, header, reply.get()->data.data(), nullptr, nullptr);
    }
    // Unanswered, the query fails once its connection ends, rather than waiting forever.
    if (!answered) shutdown(accepted, SHUT_RDWR);
    return associated.wait_for(std::chrono::seconds(20)) == std::future_status::ready &&
           associated.get();
}

}  // namespace zubo::binder_test
