// The framing of messages on a connection's stream socket.
//
// A frame is a fixed header followed by a body of dataSize bytes of parcel data and
// objectCount object entries. The frame's descriptors ride on the header's first byte
// (SCM_RIGHTS), one per descriptor entry, in order. Everything read is checked against the
// limits below before use; a frame that breaks them ends the connection.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace wire {

constexpr uint32_t kMagic = 0x5a42'4e44;  // 'ZBND'

enum class Type : uint32_t {
    Transaction = 1,
    Reply = 2,
    Release = 3,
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

// Received frames larger than this end the connection. (Transactions fail before they are sent
// once they could not fit in a process's transaction buffer, which is smaller: see
// TransactionBudget.)
constexpr size_t kMaxData = 1024 * 1024;
constexpr size_t kMaxObjects = 4096;
constexpr size_t kMaxFds = 253;  // the kernel's limit per message

struct Frame {
    Frame() = default;
    ~Frame();
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;
    Frame(Frame&& other) noexcept;

    // Gives up ownership of the descriptors (the caller took them).
    std::vector<int> takeFds();

    Header header{};
    std::vector<uint8_t> data;
    std::vector<Object> objects;
    std::vector<int> fds;  // owned
};

enum class ReadResult { Ok, Closed, Malformed, WouldBlock };

// Reads one frame, checking every field. On Malformed the reason is in *why. With
// nonBlockingStart, gives WouldBlock instead of waiting when no byte is there yet (once a frame
// has started, the rest is waited for).
ReadResult readFrame(int fd, Frame* frame, const char** why, bool nonBlockingStart);

// Writes one frame (the caller serialises writers). False if the connection is broken.
bool writeFrame(int fd, const Header& header, const uint8_t* data, const Object* objects,
                const int* fds);

}  // namespace wire
