// The first bytes on a new connection, before any frame: the service's answer to the client.
//
// A client's connect() completes as soon as the kernel queues it, whether or not the service
// will ever take it (a service exiting, wedged, at its connection limit). So a service that takes
// a connection first says so with a hello, and a client hands the socket to a connection only once
// the hello arrived. Each end also checks that the other runs as our own user.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace handshake {

constexpr uint32_t kMagic = 0x5a42'4849;  // 'ZBHI'

enum class Answer : uint32_t {
    Welcome = 0,  // the connection is taken; frames may follow
    Busy = 1,     // the service is at its connection limit and closes this one
};

// The token a client names to open more lanes to the connection (see session/Lane.h); zero in a
// "busy" answer.
constexpr size_t kTokenSize = 16;

struct Hello {
    uint32_t magic;
    uint32_t answer;
    uint8_t token[kTokenSize];
};
static_assert(sizeof(Hello) == 24, "hello layout");

// Sends the service's hello on a new connection, with token (or zeros). False if the socket
// cannot take it.
bool sendHello(int fd, Answer answer, const uint8_t* token = nullptr);

enum class Heard {
    Welcome,
    Busy,
    Closed,     // the service closed the connection without a hello (it is gone or refused us)
    TimedOut,   // no hello before the deadline
    Malformed,  // something that is not a hello
};

// Reads the service's hello, waiting until deadline, and its token into token (kTokenSize bytes)
// if given. Reads nothing beyond it.
Heard awaitHello(int fd, std::chrono::steady_clock::time_point deadline, uint8_t* token = nullptr);

// The process at the other end of fd (the one that called connect(), or listen() for a
// listening peer), as the kernel recorded it: false, and nothing written, if it gives none.
bool peerProcess(int fd, pid_t* pid, uid_t* uid);

// Whether that process runs as our effective user; its uid in *peer (-1 if unknown).
bool peerIsOurUser(int fd, uid_t* peer);

}  // namespace handshake
