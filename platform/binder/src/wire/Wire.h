// The framing of messages on a connection's stream sockets.
//
// A frame is a fixed header followed by a body of dataSize bytes of parcel data and
// objectCount object entries. The frame's descriptors ride on the header's first byte
// (SCM_RIGHTS), one per descriptor entry, in order. Everything read is checked against the
// limits below before use; a frame that breaks them ends the connection.
//
// Neither end may stall the other: once a frame has begun, the rest of it must arrive within
// the stall time-out, and a write must make progress within it, or the peer counts as dead.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "parcel/Bytes.h"

namespace wire {

constexpr uint32_t kMagic = 0x5a42'4e44;  // 'ZBND'

enum class Type : uint32_t {
    Transaction = 1,
    Reply = 2,
    Release = 3,
    // Client to service, first on a new connection: join the connection whose hello carried
    // this token, as one of its lanes.
    JoinLane = 5,
    // Service to client, on a lane it joined: the lane is served.
    LaneAccepted = 6,
};

struct Header {
    uint32_t magic;
    uint32_t type;
    uint64_t txid;      // Transaction: sender's id; Reply: the id answered
    uint64_t nestedIn;  // Transaction: receiver's txid the sender is handling, else 0
    uint64_t target;    // Transaction, Release: receiver's object id
    uint32_t code;      // Transaction: code; Reply: status; Release: reference count
    uint32_t flags;     // Transaction: FLAG_ONEWAY or 0
    uint32_t dataSize;
    uint32_t objectCount;
    uint32_t fdCount;
    uint32_t reserved;
};
static_assert(sizeof(Header) == 56, "header layout");

// A header of type, with the magic and every other field zero.
inline Header makeHeader(Type type) {
    Header h = {};
    h.magic = kMagic;
    h.type = static_cast<uint32_t>(type);
    return h;
}

enum class ObjectType : uint32_t {
    Fd = 1,
    SenderBinder = 2,    // an object of the sender's; the receiver makes a proxy
    ReceiverBinder = 3,  // an object of the receiver's, which it exported earlier
};

struct Object {
    uint32_t type;
    uint32_t reserved;
    uint64_t id;  // binder objects: the owner's object id
};
static_assert(sizeof(Object) == 16, "object layout");

// A received frame larger than this ends the connection. Transactions are bounded well below it
// by the receiving process's transaction buffer (TransactionBudget), as on a device.
constexpr size_t kMaxData = 1024 * 1024;
constexpr size_t kMaxObjects = 4096;
constexpr size_t kMaxFds = 253;  // the kernel's limit per message
// The lane token's size (JoinLane carries exactly this much data).
constexpr size_t kTokenSize = 16;

// How long a frame may stay incomplete, and a write may make no progress, before the peer
// counts as dead. Process-wide; tests shorten it.
std::chrono::milliseconds stallTimeout();
void setStallTimeout(std::chrono::milliseconds timeout);

struct Frame {
    Frame() = default;
    ~Frame();
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;
    Frame(Frame&& other) noexcept;

    // Gives up ownership of the descriptors (the caller took them).
    std::vector<int> takeFds();

    Header header{};
    Bytes data;
    std::vector<Object> objects;
    std::vector<int> fds;  // owned
    // The receiver could not take every descriptor the sender attached (it is at its
    // descriptor limit): the frame is whole otherwise, and fds holds the ones that arrived.
    bool fdsLost = false;
};

enum class ReadResult { Ok, Closed, Malformed, WouldBlock };

// Reads one frame, checking every field. On Malformed the reason is in *why. With
// nonBlockingStart, gives WouldBlock instead of waiting when no byte is there yet. Once a frame
// has begun, the rest of it is waited for up to the stall time-out.
//
// With alone, the caller knows no other frame can follow this one before it answers (a private
// lane): a small frame is then taken in one read, and bytes beyond it are a peer's fault.
ReadResult readFrame(int fd, Frame* frame, const char** why, bool nonBlockingStart,
                     bool alone = false);

// Writes one frame (the caller serialises writers). False if the connection is broken or the
// peer took nothing for the stall time-out.
bool writeFrame(int fd, const Header& header, const uint8_t* data, const Object* objects,
                const int* fds);

}  // namespace wire
