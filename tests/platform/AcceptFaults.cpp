// Failing accept4() on request.
#include "AcceptFaults.h"

#include <dlfcn.h>
#include <errno.h>
#include <sys/socket.h>

#include <atomic>

namespace {

std::atomic<int> gFailures{0};
std::atomic<int> gError{0};

}  // namespace

namespace zubo::binder_test {

void failNextAccepts(int error, int count) {
    // The error is stored before the count, so a call that sees the new count also finds its
    // error.
    gError.store(error);
    gFailures.store(count);
}

}  // namespace zubo::binder_test

extern "C" int accept4(int fd, struct sockaddr* address, socklen_t* length, int flags) {
    using Accept = int (*)(int, struct sockaddr*, socklen_t*, int);
    static const auto real = reinterpret_cast<Accept>(dlsym(RTLD_NEXT, "accept4"));
    int left = gFailures.load();
    while (left > 0) {
        // A failed exchange reloads left, so racing callers never take the count below 0: with 1
        // failure left and two callers, one fails and the other goes on to the real accept4.
        if (gFailures.compare_exchange_weak(left, left - 1)) {
            errno = gError.load();
            return -1;
        }
    }
    return real(fd, address, length, flags);
}
