/*
 * Times the same kind of exchange without binder. A client connects, builds a message once and can
 * send it repeatedly with roundTrip, while the server gives each connection its own thread and
 * answers each complete message with one byte. Both ends share the address builder and the
 * full-length read and write loops.
 */
#include "RawChannel.h"

#include <errno.h>
#include <stddef.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <utility>

namespace zubo::bench {

namespace {

constexpr size_t kMaxPayload = 1024 * 1024;

// An abstract address leaves no file behind when the service is killed.
socklen_t abstractAddress(const std::string& name, sockaddr_un* address) {
    memset(address, 0, sizeof(*address));
    address->sun_family = AF_UNIX;
    // One byte of sun_path is kept for the leading zero that marks an abstract name. A longer name
    // is cut, identically for bind and connect.
    size_t length = std::min(name.size(), sizeof(address->sun_path) - 1);
    memcpy(address->sun_path + 1, name.data(), length);
    // Abstract names are compared over their exact length, so unused bytes must not be counted.
    // For "echo" the path part is 1 + 4 = 5 bytes.
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
}

bool readFully(int fd, void* buffer, size_t size) {
    size_t got = 0;
    while (got < size) {
        ssize_t r = read(fd, static_cast<char*>(buffer) + got, size - got);
        if (r < 0 && errno == EINTR) continue;
        // 0 means the peer closed the connection, so a message cut short counts as failure.
        if (r <= 0) return false;
        got += static_cast<size_t>(r);
    }
    return true;
}

bool writeFully(int fd, const void* buffer, size_t size) {
    size_t sent = 0;
    while (sent < size) {
        // MSG_NOSIGNAL turns a vanished peer into an error return; otherwise SIGPIPE would end the
        // process.
        ssize_t r = send(fd, static_cast<const char*>(buffer) + sent, size - sent, MSG_NOSIGNAL);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        sent += static_cast<size_t>(r);
    }
    return true;
}

void serveConnection(int fd) {
    std::vector<uint8_t> buffer(kMaxPayload);
    for (;;) {
        uint32_t size = 0;
        // The length is checked before the payload is read, so the fixed buffer cannot overflow. A
        // length of 0 is valid and is answered at once.
        if (!readFully(fd, &size, sizeof(size)) || size > buffer.size() ||
            !readFully(fd, buffer.data(), size)) {
            break;
        }
        char pong = 'p';
        if (!writeFully(fd, &pong, 1)) break;
    }
    close(fd);
}

}  // namespace

bool RawChannel::serve(const std::string& name) {
    int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) return false;
    sockaddr_un address;
    socklen_t length = abstractAddress(name, &address);
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(listener, 64) != 0) {
        close(listener);
        return false;
    }
    std::thread([listener] {
        for (;;) {
            int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                // An interrupted call or a client that gave up early does not stop the server;
                // other errors end the accept thread.
                if (errno == EINTR || errno == ECONNABORTED) continue;
                return;
            }
            std::thread(serveConnection, fd).detach();
        }
    }).detach();
    return true;
}

RawChannel RawChannel::connect(const std::string& name) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return RawChannel();
    sockaddr_un address;
    socklen_t length = abstractAddress(name, &address);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), length) != 0) {
        close(fd);
        return RawChannel();
    }
    return RawChannel(fd);
}

std::vector<uint8_t> RawChannel::message(size_t size) {
    // For size 3 this makes 7 bytes: four for the length, in host byte order, and three of filler.
    std::vector<uint8_t> bytes(sizeof(uint32_t) + size, 0x5a);
    uint32_t length = static_cast<uint32_t>(size);
    memcpy(bytes.data(), &length, sizeof(length));
    return bytes;
}

// The source is left with -1, so exactly one object closes the descriptor.
RawChannel::RawChannel(RawChannel&& other) noexcept : fd(std::exchange(other.fd, -1)) {
}

RawChannel& RawChannel::operator=(RawChannel&& other) noexcept {
    if (this != &other) {
        if (fd >= 0) close(fd);
        fd = std::exchange(other.fd, -1);
    }
    return *this;
}

RawChannel::~RawChannel() {
    if (fd >= 0) close(fd);
}

bool RawChannel::roundTrip(const std::vector<uint8_t>& message) {
    char pong;
    // The answer is awaited only if the whole message went out. Its value is not examined; its
    // arrival is the signal.
    return writeFully(fd, message.data(), message.size()) && readFully(fd, &pong, 1);
}

}  // namespace zubo::bench
