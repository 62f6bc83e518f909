// The hello on new connections.
#include "wire/Handshake.h"

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace handshake {

// Exchanges the fixed 24-byte hello and asks the kernel who the peer is. sendHello makes one
// non-blocking send and counts a partial one as failure, while awaitHello gathers the bytes until
// its deadline and judges them only when complete. The two peer checks read the socket's recorded
// credentials and are independent of the hello.
bool sendHello(int fd, Answer answer, const uint8_t* token) {
    Hello hello = {kMagic, static_cast<uint32_t>(answer), {}};
    if (token != nullptr) std::memcpy(hello.token, token, kTokenSize);
    ssize_t r;
    do {
        // A new socket's buffer is empty: the hello always fits, so never wait for it.
        r = send(fd, &hello, sizeof(hello), MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (r < 0 && errno == EINTR);
    return r == static_cast<ssize_t>(sizeof(hello));
}

Heard awaitHello(int fd, std::chrono::steady_clock::time_point deadline, uint8_t* token) {
    Hello hello = {};
    size_t got = 0;
    while (got < sizeof(hello)) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
        // The cast drops fractions, so less than a whole millisecond left already counts as timed
        // out.
        if (left.count() <= 0) return Heard::TimedOut;
        struct pollfd pfd = {fd, POLLIN, 0};
        int ready = poll(&pfd, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return Heard::Closed;
        if (ready == 0) return Heard::TimedOut;
        // Asks only for the missing bytes, so frames sent right behind the hello stay in the
        // socket: after 10 bytes, at most 14 more are read.
        ssize_t n =
                recv(fd, reinterpret_cast<char*>(&hello) + got, sizeof(hello) - got, MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (n <= 0) return Heard::Closed;
        got += static_cast<size_t>(n);
    }
    if (hello.magic != kMagic) return Heard::Malformed;
    if (token != nullptr) std::memcpy(token, hello.token, kTokenSize);
    switch (static_cast<Answer>(hello.answer)) {
        case Answer::Welcome:
            return Heard::Welcome;
        case Answer::Busy:
            return Heard::Busy;
    }
    return Heard::Malformed;
}

bool peerProcess(int fd, pid_t* pid, uid_t* uid) {
    struct ucred cred = {};
    socklen_t length = sizeof(cred);
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0) return false;
    *pid = cred.pid;
    *uid = cred.uid;
    return true;
}

bool peerIsOurUser(int fd, uid_t* peer) {
    // Set first because peerProcess writes nothing when it fails.
    pid_t pid;
    *peer = static_cast<uid_t>(-1);
    return peerProcess(fd, &pid, peer) && *peer == geteuid();
}

}  // namespace handshake
