// The raw baseline of the stand-in's round trips: a length-prefixed ping-pong over a Unix stream
// socket. The server reads every byte of a message, as a binder service reads its whole request,
// and answers with one byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zubo::bench {

class RawChannel {
  public:
    // Listens on the abstract socket address `name` and serves each connection on a thread of
    // its own until the process exits. False if it cannot listen.
    static bool serve(const std::string& name);

    // A client connection to the server on `name`; not valid() if the connect fails.
    static RawChannel connect(const std::string& name);

    // What roundTrip sends for a payload of `size` bytes.
    static std::vector<uint8_t> message(size_t size);

    RawChannel() = default;
    RawChannel(RawChannel&& other) noexcept;
    RawChannel& operator=(RawChannel&& other) noexcept;
    RawChannel(const RawChannel&) = delete;
    RawChannel& operator=(const RawChannel&) = delete;
    ~RawChannel();

    bool valid() const {
        return fd >= 0;
    }

    // Sends a message made by message() and waits for the answer. False if the server is gone.
    bool roundTrip(const std::vector<uint8_t>& message);

  private:
    explicit RawChannel(int fd) : fd(fd) {
    }

    int fd = -1;
};

}  // namespace zubo::bench
