// The on-disk service registry.
#include "Registry.h"

#include <errno.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "Log.h"

namespace {

// Locates the folder of service sockets, maps instance names to paths in it, and opens the
// listening and connecting sockets. directory() chooses and checks the folder, socketPath() turns
// a name into one entry of it, and publish() or connectTo() works on the resulting path.
// fillAddress() refuses a path that leaves no room for the terminating zero, so an overlong name
// already fails in socketPath(). The environment is read again on each directory() call.
bool fillAddress(const std::string& path, struct sockaddr_un* address) {
    std::memset(address, 0, sizeof(*address));
    address->sun_family = AF_UNIX;
    if (path.size() >= sizeof(address->sun_path)) {
        BINDER_LOGE("socket path too long for a Unix socket: %s", path.c_str());
        return false;
    }
    std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
    return true;
}

}  // namespace

std::optional<std::string> Registry::directory() {
    std::string dir;
    const char* configured = getenv("ZUBO_BINDER_DIR");
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    // An empty variable counts as unset. With only XDG_RUNTIME_DIR=/run/user/1000 set, the result
    // is /run/user/1000/zubo-binder.
    if (configured != nullptr && configured[0] != '\0') {
        dir = configured;
    } else if (runtime != nullptr && runtime[0] != '\0') {
        dir = std::string(runtime) + "/zubo-binder";
    } else {
        dir = "/tmp/zubo-binder-" + std::to_string(geteuid());
    }
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    // Creates the last path component only, so a missing parent is an error. EEXIST is accepted
    // because another process may have made the folder first, and the checks below apply either
    // way.
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        BINDER_LOGE("cannot create the service folder %s: %s", dir.c_str(), strerror(errno));
        return std::nullopt;
    }
    struct stat st = {};
    // lstat() does not follow a symlink, so a link to a folder fails the S_ISDIR test below.
    if (lstat(dir.c_str(), &st) != 0) {
        BINDER_LOGE("cannot examine the service folder %s: %s", dir.c_str(), strerror(errno));
        return std::nullopt;
    }
    if (!S_ISDIR(st.st_mode)) {
        BINDER_LOGE("refusing the service folder %s: not a folder (or a symlink)", dir.c_str());
        return std::nullopt;
    }
    if (st.st_uid != geteuid()) {
        BINDER_LOGE("refusing the service folder %s: owned by uid %u, not by us (uid %u)",
                    dir.c_str(), static_cast<unsigned>(st.st_uid), static_cast<unsigned>(geteuid()));
        return std::nullopt;
    }
    // Mode 0700 passes and 0750 is refused; the owner's own bits are not tested.
    if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        BINDER_LOGE("refusing the service folder %s: mode %03o gives group or others access",
                    dir.c_str(), static_cast<unsigned>(st.st_mode & 0777));
        return std::nullopt;
    }
    return dir;
}

std::optional<std::string> Registry::socketPath(const std::string& dir,
                                                const std::string& instance) {
    if (instance.empty()) return std::nullopt;
    // Names contain '/'; anything outside a safe set becomes %XX, and so does a leading '.',
    // which keeps names apart from temporary entries and from "." and "..".
    static const char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    for (size_t i = 0; i < instance.size(); i++) {
        unsigned char c = static_cast<unsigned char>(instance[i]);
        // "a.b/IFoo/default" becomes "a.b%2FIFoo%2Fdefault". '%' is itself outside the set and
        // becomes "%25", so two different names cannot give the same file name.
        bool safe = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '-' || (c == '.' && i > 0);
        if (safe) {
            encoded += static_cast<char>(c);
        } else {
            encoded += '%';
            encoded += kHex[c >> 4];
            encoded += kHex[c & 0xf];
        }
    }
    std::string path = dir + "/" + encoded;
    // Filled in only to test the length, then discarded.
    struct sockaddr_un address;
    if (!fillAddress(path, &address)) return std::nullopt;
    return path;
}

// Returns a listening descriptor that the caller owns, or -1. The socket listens under a temporary
// name before rename() moves it into place, so a client never finds this socket at path before it
// accepts connections. The rename also replaces an entry already there in one step.
int Registry::publish(const std::string& dir, const std::string& path) {
    static std::atomic<unsigned> counter{0};
    // The pid separates processes, and the atomic counter separates calls within one.
    std::string temporary =
            dir + "/.tmp-" + std::to_string(getpid()) + "-" + std::to_string(counter.fetch_add(1));
    struct sockaddr_un address;
    if (!fillAddress(temporary, &address)) return -1;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        BINDER_LOGE("socket: %s", strerror(errno));
        return -1;
    }
    // An earlier process with the same pid may have left this entry behind, and bind() fails on a
    // path that exists.
    unlink(temporary.c_str());
    if (bind(fd, reinterpret_cast<struct sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(fd, 64) != 0) {
        BINDER_LOGE("cannot listen on %s: %s", temporary.c_str(), strerror(errno));
        close(fd);
        // Closing a bound Unix socket does not remove its file.
        unlink(temporary.c_str());
        return -1;
    }
    if (rename(temporary.c_str(), path.c_str()) != 0) {
        BINDER_LOGE("cannot publish %s: %s", path.c_str(), strerror(errno));
        close(fd);
        unlink(temporary.c_str());
        return -1;
    }
    return fd;
}

namespace {

// Whether the process at the other end of fd has begun to exit (PF_EXITING in its flags).
bool peerIsExiting(int fd) {
    // On a socket that has just connected, these are the credentials of the process that called
    // listen(). If they cannot be read the answer is false, and connectTo() keeps the connection.
    struct ucred cred = {};
    socklen_t length = sizeof(cred);
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 || cred.pid <= 0) {
        return false;
    }
    char path[64];
    snprintf(path, sizeof(path), "/proc/%d/stat", static_cast<int>(cred.pid));
    FILE* stat = fopen(path, "re");
    if (stat == nullptr) return errno == ENOENT;  // already gone
    char line[1024];
    const bool read = fgets(line, sizeof(line), stat) != nullptr;
    fclose(stat);
    if (!read) return false;
    // The name in parentheses may hold anything; the fields after it are: state ppid pgrp
    // session tty_nr tpgid flags.
    const char* after = strrchr(line, ')');
    // Searching from the last ')' keeps a process name such as "a) b" from shifting the fields.
    if (after == nullptr) return false;
    char state;
    unsigned long flags = 0;
    // The five skipped fields run from ppid to tpgid. Suppressed conversions are not counted, so a
    // full match returns 2.
    if (sscanf(after + 1, " %c %*d %*d %*d %*d %*d %lu", &state, &flags) != 2) return false;
    constexpr unsigned long kExiting = 0x4;  // PF_EXITING
    // The state letters cover a process that is already a zombie (Z) or dead (X).
    return (flags & kExiting) != 0 || state == 'Z' || state == 'X';
}

}  // namespace

int Registry::connectTo(const std::string& path) {
    struct sockaddr_un address;
    if (!fillAddress(path, &address)) {
        // fillAddress() does not set errno, and every failure of this function leaves the reason
        // there.
        errno = ENAMETOOLONG;
        return -1;
    }
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int r;
    do {
        r = connect(fd, reinterpret_cast<struct sockaddr*>(&address), sizeof(address));
    } while (r != 0 && errno == EINTR);
    if (r != 0) {
        // close() may overwrite errno, so the reason from connect() is kept across it.
        int saved = errno;
        close(fd);
        errno = saved;
        return -1;
    }
    // A killed service closes its descriptors one by one while it exits: its connections can be
    // gone, and their death notices delivered, while its listening socket still completes a
    // connect. Such a service never answers; treat its name as left behind.
    if (peerIsExiting(fd)) {
        close(fd);
        // The same error connect() gives for a socket file nobody listens on, so both cases look
        // alike to the caller.
        errno = ECONNREFUSED;
        return -1;
    }
    return fd;
}
