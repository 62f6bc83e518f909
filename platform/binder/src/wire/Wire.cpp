// Frame reading and writing on a Unix stream socket.
#include "wire/Wire.h"

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace wire {

namespace {

// Moves frames over a stream socket with recvmsg and sendmsg, descriptors travelling as SCM_RIGHTS
// control data. readFrame takes the header, has checkHeader bound its sizes before buffers are
// sized from them, then fills data and objects and checks the entries. writeFrame gathers header,
// data and objects into one sendmsg and resumes after partial writes. Both wait through waitReady
// with this time-out, which starts afresh after progress. Descriptors received with a header
// belong to the Frame, whose destructor closes them.
std::atomic<int64_t> gStallTimeoutMs{10000};

using Clock = std::chrono::steady_clock;

// Waits until fd is ready for events or deadline passes. False on time-out or error.
bool waitReady(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        struct pollfd pfd = {fd, events, 0};
        // The cast rounds down, so one is added to keep poll from waking just before the deadline:
        // 2.7 ms left becomes 2, and poll waits 3. A time-out or EINTR loops back to measure the
        // time again.
        int r = poll(&pfd, 1, static_cast<int>(left.count()) + 1);
        // Also true for a hang-up or socket error, which poll reports unasked; the caller's next
        // recvmsg or sendmsg then finds out which.
        if (r > 0) return true;
        if (r < 0 && errno != EINTR) return false;
    }
}

void collectFds(struct msghdr* msg, std::vector<int>* fds) {
    for (struct cmsghdr* c = CMSG_FIRSTHDR(msg); c != nullptr; c = CMSG_NXTHDR(msg, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
        // cmsg_len counts the control header as well as the payload. With a 16-byte header, a
        // length of 24 gives (24 - 16) / 4 = 2 descriptors.
        size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        const unsigned char* at = CMSG_DATA(c);
        for (size_t i = 0; i < count; i++) {
            int received;
            // Copied bytewise because the control data is not guaranteed to be aligned for int.
            std::memcpy(&received, at + i * sizeof(int), sizeof(int));
            fds->push_back(received);
        }
    }
}

// One recvmsg into iov[0..count): the descriptors that came along, close-on-exec, go to *fds, and
// *truncated is set when some did not fit. Returns what recvmsg did, with its errno.
ssize_t receiveOnce(int fd, struct iovec* iov, int count, bool dontWait, std::vector<int>* fds,
                    bool* truncated) {
    alignas(struct cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxFds)];
    struct msghdr msg = {};
    msg.msg_iov = iov;
    msg.msg_iovlen = static_cast<size_t>(count);
    msg.msg_control = control;
    msg.msg_controllen = sizeof(control);
    ssize_t r = recvmsg(fd, &msg, MSG_CMSG_CLOEXEC | (dontWait ? MSG_DONTWAIT : 0));
    if (r < 0) return r;
    // Runs for a truncated message too: the descriptors that did arrive are already open in this
    // process and need an owner to close them.
    collectFds(&msg, fds);
    if (msg.msg_flags & MSG_CTRUNC) *truncated = true;
    return r;
}

// Receives exactly the bytes of iov[0..count), collecting any descriptors that come along into
// *fds (and noting in *truncated a message whose descriptors did not all fit). Returns Closed on
// EOF before the first byte of a frame (atStart), Malformed on EOF inside one. The first byte is
// waited for without limit (or not at all with nonBlockingStart); the rest within the stall
// time-out.
ReadResult receiveAll(int fd, struct iovec* iov, int count, std::vector<int>* fds, bool* truncated,
                      bool atStart, bool nonBlockingStart, const char** why) {
    size_t got = 0;
    Clock::time_point deadline{};
    while (count > 0) {
        // Decides how waiting and EOF are treated. Before the first byte of a frame, the peer may
        // be idle or leave cleanly; afterwards each receive is non-blocking and waitReady limits
        // the wait.
        const bool started = !atStart || got > 0;
        ssize_t r = receiveOnce(fd, iov, count, started || nonBlockingStart, fds, truncated);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!started) return ReadResult::WouldBlock;
            // An unset deadline means no byte has come in during this call, so the time-out starts
            // at the first empty read. Later progress replaces it, which makes it a limit on
            // silence and not on the whole frame.
            if (deadline == Clock::time_point{}) deadline = Clock::now() + stallTimeout();
            if (!waitReady(fd, POLLIN, deadline)) {
                *why = "a frame stayed incomplete past the stall time-out";
                return ReadResult::Malformed;
            }
            continue;
        }
        if (r < 0) {
            if ((errno == ECONNRESET || errno == EPIPE) && !started) return ReadResult::Closed;
            *why = strerror(errno);
            return ReadResult::Malformed;
        }
        if (r == 0) {
            if (!started) return ReadResult::Closed;
            *why = "connection closed inside a frame";
            return ReadResult::Malformed;
        }
        got += static_cast<size_t>(r);
        deadline = Clock::now() + stallTimeout();  // progress
        size_t advance = static_cast<size_t>(r);
        // Steps over the filled parts and trims the one that is partly filled, changing the
        // caller's iovec array. With parts of 100 and 32 bytes, a read of 110 drops the first and
        // leaves the second starting at byte 10 with 22 to go.
        while (count > 0 && advance >= iov->iov_len) {
            advance -= iov->iov_len;
            iov++;
            count--;
        }
        if (count > 0) {
            iov->iov_base = static_cast<char*>(iov->iov_base) + advance;
            iov->iov_len -= advance;
        }
    }
    return ReadResult::Ok;
}

const char* checkHeader(const Header& h, size_t fdsReceived, bool fdsLost) {
    if (h.magic != kMagic) return "bad magic";
    if (h.reserved != 0) return "reserved field set";
    if (h.dataSize > kMaxData) return "data too large";
    if (h.objectCount > kMaxObjects) return "too many objects";
    // Each descriptor needs an object entry of its own, so there can be no more descriptors than
    // objects.
    if (h.fdCount > kMaxFds || h.fdCount > h.objectCount) return "bad descriptor count";
    // When the kernel dropped some, fewer than announced is accepted, but never more. For fdCount
    // 3 with one received, the frame passes if fdsLost is set and is refused otherwise.
    if (fdsLost ? fdsReceived > h.fdCount : fdsReceived != h.fdCount) {
        return "descriptor count does not match the descriptors sent";
    }
    switch (static_cast<Type>(h.type)) {
        case Type::Transaction:
            if (h.txid == 0) return "transaction without id";
            if ((h.flags & ~1u) != 0) return "unknown transaction flags";
            return nullptr;
        case Type::Reply:
            if (h.txid == 0 || h.flags != 0 || h.nestedIn != 0) return "bad reply header";
            return nullptr;
        case Type::Release:
            // A release of zero references is refused. Having no objects also rules out
            // descriptors, through the fdCount check above.
            if (h.dataSize != 0 || h.objectCount != 0 || h.flags != 0 || h.code == 0) {
                return "bad release header";
            }
            return nullptr;
        case Type::JoinLane:
            if (h.dataSize != kTokenSize || h.objectCount != 0) return "bad lane token";
            return nullptr;
        case Type::LaneAccepted:
            if (h.dataSize != 0 || h.objectCount != 0) return "bad lane answer";
            return nullptr;
    }
    return "unknown frame type";
}

}  // namespace

std::chrono::milliseconds stallTimeout() {
    return std::chrono::milliseconds(gStallTimeoutMs.load(std::memory_order_relaxed));
}

void setStallTimeout(std::chrono::milliseconds timeout) {
    // Clamped to at least 1 ms, since with zero or less waitReady would give up before polling at
    // all.
    gStallTimeoutMs.store(timeout.count() > 0 ? timeout.count() : 1, std::memory_order_relaxed);
}

Frame::~Frame() {
    for (int fd : fds) close(fd);
}

Frame::Frame(Frame&& other) noexcept
    : header(other.header),
      data(std::move(other.data)),
      objects(std::move(other.objects)),
      fds(std::move(other.fds)),
      fdsLost(other.fdsLost) {
    // Leaves the moved-from frame with no descriptors, so that its destructor cannot close those
    // now owned here.
    other.fds.clear();
}

std::vector<int> Frame::takeFds() {
    std::vector<int> taken;
    // The swap empties fds, so the destructor no longer closes what the caller took.
    taken.swap(fds);
    return taken;
}

namespace {

// What a lone frame's first read takes beyond its header: enough for most small frames.
constexpr size_t kFirstReadBody = 4096;

// Receives the header, and with alone, in the same read, up to kFirstReadBody bytes of what
// follows it into *early (*earlyCount of them).
ReadResult receiveHeader(int fd, Frame* frame, uint8_t* early, size_t* earlyCount, bool alone,
                         bool nonBlockingStart, const char** why) {
    *earlyCount = 0;
    // Another frame may follow directly, so only the header's bytes are asked for and the rest
    // stays in the socket.
    if (!alone) {
        struct iovec head = {&frame->header, sizeof(Header)};
        return receiveAll(fd, &head, 1, &frame->fds, &frame->fdsLost, true, nonBlockingStart, why);
    }
    // One read for header and body; it may end anywhere, even inside the header.
    uint8_t first[sizeof(Header) + kFirstReadBody];
    struct iovec iov = {first, sizeof(first)};
    ssize_t r;
    do {
        r = receiveOnce(fd, &iov, 1, nonBlockingStart, &frame->fds, &frame->fdsLost);
    } while (r < 0 && errno == EINTR);
    if (r < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK) return ReadResult::WouldBlock;
        if (errno == ECONNRESET || errno == EPIPE) return ReadResult::Closed;
        *why = strerror(errno);
        return ReadResult::Malformed;
    }
    if (r == 0) return ReadResult::Closed;
    const size_t got = static_cast<size_t>(r);
    // The frame has begun, so the remainder is read with atStart false: EOF is now Malformed and
    // the wait is limited. After 20 bytes, 36 are still to come; *earlyCount stays 0 because no
    // body was read.
    if (got < sizeof(Header)) {
        std::memcpy(&frame->header, first, got);
        struct iovec rest = {reinterpret_cast<uint8_t*>(&frame->header) + got, sizeof(Header) - got};
        return receiveAll(fd, &rest, 1, &frame->fds, &frame->fdsLost, false, false, why);
    }
    std::memcpy(&frame->header, first, sizeof(Header));
    *earlyCount = got - sizeof(Header);
    std::memcpy(early, first + sizeof(Header), *earlyCount);
    return ReadResult::Ok;
}

}  // namespace

ReadResult readFrame(int fd, Frame* frame, const char** why, bool nonBlockingStart, bool alone) {
    std::vector<int>& fds = frame->fds;
    uint8_t early[kFirstReadBody];
    size_t earlyCount = 0;
    ReadResult result = receiveHeader(fd, frame, early, &earlyCount, alone, nonBlockingStart, why);
    if (result != ReadResult::Ok) return result;
    const Header& h = frame->header;
    // Must come before the resizes below, which take their sizes from the peer. Once it passes,
    // data is at most 1 MiB and the objects at most 4096 * 16 = 65536 bytes.
    if ((*why = checkHeader(h, fds.size(), frame->fdsLost)) != nullptr) {
        return ReadResult::Malformed;
    }
    const size_t dataBytes = h.dataSize;
    const size_t objectBytes = h.objectCount * sizeof(Object);
    if (earlyCount > dataBytes + objectBytes) {
        *why = "bytes beyond a frame where no other frame may follow";
        return ReadResult::Malformed;
    }
    frame->data.resize(dataBytes);
    frame->objects.resize(h.objectCount);
    // What the first read took of the body, then the rest straight into place.
    const size_t earlyData = std::min(earlyCount, dataBytes);
    // The early bytes hold data first, then objects. With 100 data bytes, two objects (32 bytes)
    // and earlyCount 110, 100 go to data and 10 to objects, leaving a single part of 22 bytes to
    // receive. With 6000 data bytes and 4096 early, both parts remain: 1904 bytes of data and all
    // 32 of objects.
    if (earlyData > 0) std::memcpy(frame->data.data(), early, earlyData);
    if (earlyCount > earlyData) {
        std::memcpy(frame->objects.data(), early + earlyData, earlyCount - earlyData);
    }
    struct iovec body[2];
    int parts = 0;
    if (dataBytes > earlyData) {
        body[parts++] = {frame->data.data() + earlyData, dataBytes - earlyData};
    }
    const size_t earlyObjects = earlyCount - earlyData;
    if (objectBytes > earlyObjects) {
        body[parts++] = {reinterpret_cast<uint8_t*>(frame->objects.data()) + earlyObjects,
                         objectBytes - earlyObjects};
    }
    // Descriptors belong with the header, and their count has been checked by now. Any that come
    // with the body are kept apart from frame->fds, so they cannot upset the pairing with entries.
    std::vector<int> stray;
    bool strayLost = false;
    if (parts > 0) result = receiveAll(fd, body, parts, &stray, &strayLost, false, false, why);
    // Comes before the result is looked at, so stray descriptors are closed even when the body
    // failed to arrive; an earlier failure keeps its own reason.
    if (!stray.empty() || strayLost) {
        for (int s : stray) close(s);
        if (result == ReadResult::Ok) {
            *why = "descriptors sent outside a frame header";
            result = ReadResult::Malformed;
        }
    }
    if (result != ReadResult::Ok) return result;
    size_t fdEntries = 0;
    for (const Object& object : frame->objects) {
        if (object.reserved != 0) {
            *why = "reserved object field set";
            return ReadResult::Malformed;
        }
        switch (static_cast<ObjectType>(object.type)) {
            case ObjectType::Fd:
                fdEntries++;
                break;
            case ObjectType::SenderBinder:
            case ObjectType::ReceiverBinder:
                if (object.id == 0) {
                    *why = "binder object without id";
                    return ReadResult::Malformed;
                }
                break;
            default:
                *why = "unknown object type";
                return ReadResult::Malformed;
        }
    }
    // Compared with the header's count and not with fds.size(), so a frame with fdsLost set still
    // passes while holding fewer descriptors than entries.
    if (fdEntries != h.fdCount) {
        *why = "descriptor entries do not match the descriptors sent";
        return ReadResult::Malformed;
    }
    return ReadResult::Ok;
}

bool writeFrame(int fd, const Header& header, const uint8_t* data, const Object* objects,
                const int* fds) {
    struct iovec iov[3];
    int iovCount = 0;
    iov[iovCount++] = {const_cast<Header*>(&header), sizeof(Header)};
    // Empty parts are left out, so data and objects are not touched when their counts are zero.
    if (header.dataSize > 0) iov[iovCount++] = {const_cast<uint8_t*>(data), header.dataSize};
    if (header.objectCount > 0) {
        iov[iovCount++] = {const_cast<Object*>(objects), header.objectCount * sizeof(Object)};
    }
    alignas(struct cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxFds)];
    struct msghdr msg = {};
    msg.msg_iov = iov;
    msg.msg_iovlen = static_cast<size_t>(iovCount);
    // The control buffer has room for kMaxFds descriptors, so fdCount must not exceed that.
    if (header.fdCount > 0) {
        msg.msg_control = control;
        msg.msg_controllen = CMSG_SPACE(sizeof(int) * header.fdCount);
        struct cmsghdr* c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        // CMSG_LEN leaves out the trailing padding that CMSG_SPACE includes. The receiver derives
        // the count from this length: with a 16-byte header, one descriptor has length 20 in a
        // space of 24.
        c->cmsg_len = CMSG_LEN(sizeof(int) * header.fdCount);
        std::memcpy(CMSG_DATA(c), fds, sizeof(int) * header.fdCount);
    }
    for (;;) {
        // Never blocks: a peer that takes nothing for the stall time-out is given up on.
        ssize_t r = sendmsg(fd, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The deadline is computed anew for each wait, so a slow peer that keeps taking bytes
            // is not given up on.
            if (!waitReady(fd, POLLOUT, Clock::now() + stallTimeout())) return false;
            continue;
        }
        // Part of the frame may already be on the stream, so after false no further frame can be
        // sent on this socket.
        if (r < 0) return false;
        // Descriptors went with the first byte; the rest is plain data.
        msg.msg_control = nullptr;
        // Left in place, the control data would go out again with the next part, and the reader
        // refuses descriptors that arrive with a body.
        msg.msg_controllen = 0;
        size_t sent = static_cast<size_t>(r);
        // Skips what was sent in full. For a 56-byte header and 100 data bytes, sending 80 drops
        // the header and resumes 24 bytes into data, with 76 left.
        while (msg.msg_iovlen > 0 && sent >= msg.msg_iov[0].iov_len) {
            sent -= msg.msg_iov[0].iov_len;
            msg.msg_iov++;
            msg.msg_iovlen--;
        }
        if (msg.msg_iovlen == 0) return true;
        msg.msg_iov[0].iov_base = static_cast<char*>(msg.msg_iov[0].iov_base) + sent;
        msg.msg_iov[0].iov_len -= sent;
    }
}

}  // namespace wire
