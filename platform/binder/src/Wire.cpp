// Frame reading and writing on a Unix stream socket.
#include "Wire.h"

#include <errno.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstring>

namespace wire {

// Moves frames over a stream socket: a header, then data bytes, then object entries, with
// descriptors attached to the header. readFrame fills a Frame through receiveExactly, checking the
// header before using its sizes and the object entries before returning Ok; writeFrame sends the
// same layout without such checks. A Frame owns the descriptors in fds and closes them on
// destruction, so one dropped after a failed read leaks none of them.
Frame::~Frame() {
    for (int fd : fds) close(fd);
}

Frame::Frame(Frame&& other) noexcept
    : header(other.header),
      data(std::move(other.data)),
      objects(std::move(other.objects)),
      fds(std::move(other.fds)) {
    // Leaves a single owner, so the two destructors cannot close the same descriptors twice.
    other.fds.clear();
}

// The caller owns the returned descriptors and must close them; the frame's list is left empty, so
// its destructor skips them.
std::vector<int> Frame::takeFds() {
    std::vector<int> taken;
    taken.swap(fds);
    return taken;
}

namespace {

// Receives exactly n bytes, collecting any descriptors that come along into *fds.
// Returns Closed on EOF before the first byte, Malformed on EOF inside or truncated control
// data.
ReadResult receiveExactly(int fd, void* buffer, size_t n, std::vector<int>* fds, bool atStart,
                          bool nonBlockingStart, const char** why) {
    size_t got = 0;
    alignas(struct cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxFds)];
    while (got < n) {
        struct iovec iov = {static_cast<char*>(buffer) + got, n - got};
        struct msghdr msg = {};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof(control);
        // Only the first byte may be refused with WouldBlock; once a frame has begun, the rest is
        // waited for, so the caller never has to resume half a frame.
        int flags = MSG_CMSG_CLOEXEC | (nonBlockingStart && got == 0 ? MSG_DONTWAIT : 0);
        ssize_t r = recvmsg(fd, &msg, flags);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && nonBlockingStart && got == 0) {
            return ReadResult::WouldBlock;
        }
        // Descriptors are collected before the error returns below, so the caller's list holds
        // them and they get closed even when the frame is rejected.
        for (struct cmsghdr* c = CMSG_FIRSTHDR(&msg); r >= 0 && c != nullptr;
             c = CMSG_NXTHDR(&msg, c)) {
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS) {
                // The length covers the control header too: three 4-byte descriptors give 12 bytes
                // past CMSG_LEN(0), so count is 3.
                size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
                const unsigned char* at = CMSG_DATA(c);
                for (size_t i = 0; i < count; i++) {
                    int received;
                    std::memcpy(&received, at + i * sizeof(int), sizeof(int));
                    fds->push_back(received);
                }
            }
        }
        if (r < 0) {
            if ((errno == ECONNRESET || errno == EPIPE) && atStart && got == 0) {
                return ReadResult::Closed;
            }
            *why = strerror(errno);
            return ReadResult::Malformed;
        }
        if (msg.msg_flags & MSG_CTRUNC) {
            *why = "too many descriptors (control data truncated)";
            return ReadResult::Malformed;
        }
        if (r == 0) {
            if (atStart && got == 0) return ReadResult::Closed;
            *why = "connection closed inside a frame";
            return ReadResult::Malformed;
        }
        got += static_cast<size_t>(r);
    }
    return ReadResult::Ok;
}

// Returns null for an acceptable header, else the reason. Passing it bounds the sizes readFrame
// then allocates.
const char* checkHeader(const Header& h, size_t fdsReceived) {
    if (h.magic != kMagic) return "bad magic";
    if (h.reserved != 0) return "reserved field set";
    if (h.dataSize > kMaxData) return "data too large";
    if (h.objectCount > kMaxObjects) return "too many objects";
    // Each descriptor needs an object entry of its own, so 2 descriptors with 1 object are
    // refused.
    if (h.fdCount > kMaxFds || h.fdCount > h.objectCount) return "bad descriptor count";
    if (fdsReceived != h.fdCount) return "descriptor count does not match the descriptors sent";
    switch (static_cast<Type>(h.type)) {
        case Type::Transaction:
            if (h.txid == 0) return "transaction without id";
            // Only bit 0 is allowed: flags 0 and 1 pass, 2 and 3 do not.
            if ((h.flags & ~1u) != 0) return "unknown transaction flags";
            return nullptr;
        case Type::Reply:
            if (h.txid == 0 || h.flags != 0 || h.nestedIn != 0) return "bad reply header";
            return nullptr;
        case Type::Release:
            if (h.dataSize != 0 || h.objectCount != 0 || h.flags != 0 || h.code == 0) {
                return "bad release header";
            }
            return nullptr;
    }
    return "unknown frame type";
}

}  // namespace

// frame->fds must be empty on entry, since received descriptors are appended and then counted
// against the header. *why gives the reason for Malformed; Closed and WouldBlock leave it alone.
ReadResult readFrame(int fd, Frame* frame, const char** why, bool nonBlockingStart) {
    std::vector<int>& fds = frame->fds;
    ReadResult result =
            receiveExactly(fd, &frame->header, sizeof(Header), &fds, true, nonBlockingStart, why);
    if (result != ReadResult::Ok) return result;
    const Header& h = frame->header;
    if ((*why = checkHeader(h, fds.size())) != nullptr) return ReadResult::Malformed;
    frame->data.resize(h.dataSize);
    frame->objects.resize(h.objectCount);
    // Descriptors belong with the header. Those arriving with the body are gathered separately, so
    // they can be closed here on success and failure alike.
    std::vector<int> stray;
    if (h.dataSize > 0) {
        result = receiveExactly(fd, frame->data.data(), h.dataSize, &stray, false, false, why);
    }
    if (result == ReadResult::Ok && h.objectCount > 0) {
        result = receiveExactly(fd, frame->objects.data(), h.objectCount * sizeof(Object), &stray,
                                false, false, why);
    }
    if (!stray.empty()) {
        for (int s : stray) close(s);
        if (result == ReadResult::Ok) {
            *why = "descriptors sent outside a frame header";
            result = ReadResult::Malformed;
        }
    }
    if (result != ReadResult::Ok) return result;
    // checkHeader matched fds with the header's count; this matches them with the entries. Two
    // descriptors pass with entries Fd, SenderBinder, Fd, but not with a single Fd.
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
    if (fdEntries != fds.size()) {
        *why = "descriptor entries do not match the descriptors sent";
        return ReadResult::Malformed;
    }
    return ReadResult::Ok;
}

// header.fdCount must not exceed kMaxFds, the room in control. After false, part of the frame may
// already have gone out, so the stream cannot carry another frame.
bool writeFrame(int fd, const Header& header, const uint8_t* data, const Object* objects,
                const int* fds) {
    struct iovec iov[3];
    int iovCount = 0;
    iov[iovCount++] = {const_cast<Header*>(&header), sizeof(Header)};
    if (header.dataSize > 0) iov[iovCount++] = {const_cast<uint8_t*>(data), header.dataSize};
    if (header.objectCount > 0) {
        iov[iovCount++] = {const_cast<Object*>(objects), header.objectCount * sizeof(Object)};
    }
    alignas(struct cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxFds)];
    struct msghdr msg = {};
    msg.msg_iov = iov;
    msg.msg_iovlen = static_cast<size_t>(iovCount);
    if (header.fdCount > 0) {
        msg.msg_control = control;
        msg.msg_controllen = CMSG_SPACE(sizeof(int) * header.fdCount);
        struct cmsghdr* c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int) * header.fdCount);
        std::memcpy(CMSG_DATA(c), fds, sizeof(int) * header.fdCount);
    }
    for (;;) {
        // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that could
        // end the process.
        ssize_t r = sendmsg(fd, &msg, MSG_NOSIGNAL);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return false;
        // Descriptors went with the first byte; the rest is plain data.
        msg.msg_control = nullptr;
        msg.msg_controllen = 0;
        size_t sent = static_cast<size_t>(r);
        // Step past what was sent. With pieces of 40, 100 and 32 bytes and 90 sent, the first is
        // dropped and the second resumes at byte 50 with 50 left.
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
