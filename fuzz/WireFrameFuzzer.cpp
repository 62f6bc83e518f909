// Feeds arbitrary bytes to the binder stand-in's frame reader through a socket, as a peer
// process could. Every frame must either be read whole within the limits or be refused.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

#include "wire/Wire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int sockets[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) return 0;
    // Inputs are capped well below the socket buffer, so this write never blocks.
    if (size > 0 && write(sockets[0], data, size) != static_cast<ssize_t>(size)) std::abort();
    close(sockets[0]);
    for (;;) {
        wire::Frame frame;
        const char* why = nullptr;
        wire::ReadResult result = wire::readFrame(sockets[1], &frame, &why, false);
        if (result != wire::ReadResult::Ok) {
            if (result == wire::ReadResult::Malformed && why == nullptr) std::abort();
            break;
        }
        if (frame.data.size() != frame.header.dataSize ||
            frame.objects.size() != frame.header.objectCount ||
            frame.data.size() > wire::kMaxData || frame.objects.size() > wire::kMaxObjects) {
            std::abort();
        }
    }
    close(sockets[1]);
    return 0;
}
