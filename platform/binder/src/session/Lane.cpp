// One socket of a connection.
#include "session/Lane.h"

#include <sys/socket.h>
#include <unistd.h>

#include "process/ForkGuard.h"
#include "session/PendingCall.h"

Lane::Lane(int fd, Kind kind) : kind(kind), fd(fd) {
}

Lane::~Lane() {
    ForkGuard::closeOwned(fd);
}

bool Lane::send(const wire::Header& header, const uint8_t* data, const wire::Object* objects,
                const int* fds) {
    bool ok;
    {
        std::lock_guard<std::mutex> guard(writeLock);
        ok = wire::writeFrame(fd, header, data, objects, fds);
    }
    if (!ok) shutdown();
    return ok;
}

void Lane::shutdown() {
    shutDown.store(true, std::memory_order_release);
    ::shutdown(fd, SHUT_RDWR);
}

void Lane::releaseRoleLocked() {
    reading = false;
    if (waitingReaders > 0) {
        for (auto& entry : pending) {
            if (entry.second->sleeping) {
                entry.second->wake.notify_one();
                break;  // one reader is enough; the next release wakes the next
            }
        }
    }
    if (waitingOthers > 0) roleFree.notify_one();
}
