// The on-disk service registry.
#include "registry/Registry.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "Log.h"
#include "process/ForkGuard.h"
#include "wire/Handshake.h"

namespace {

std::string configuredPath() {
    std::string dir;
    const char* configured = getenv("ZUBO_BINDER_DIR");
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    if (configured != nullptr && configured[0] != '\0') {
        dir = configured;
    } else if (runtime != nullptr && runtime[0] != '\0') {
        dir = std::string(runtime) + "/zubo-binder";
    } else {
        dir = "/tmp/zubo-binder-" + std::to_string(geteuid());
    }
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
}

// The folder's descriptor, created if missing (unless create is false: then -1 and *missing,
// unlogged), or -1 (logged) if it cannot be trusted.
int openFolder(const std::string& dir, bool create, bool* missing) {
    if (create && mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        BINDER_LOGE("cannot create the service folder %s: %s", dir.c_str(), strerror(errno));
        return -1;
    }
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && !create && errno == ENOENT) {
        if (missing != nullptr) *missing = true;
        return -1;
    }
    if (fd < 0) {
        if (errno == ELOOP || errno == ENOTDIR) {
            BINDER_LOGE("refusing the service folder %s: not a folder (or a symlink)", dir.c_str());
        } else {
            BINDER_LOGE("cannot open the service folder %s: %s", dir.c_str(), strerror(errno));
        }
        return -1;
    }
    ForkGuard::own(fd);
    struct stat st = {};
    if (fstat(fd, &st) != 0) {
        BINDER_LOGE("cannot examine the service folder %s: %s", dir.c_str(), strerror(errno));
    } else if (st.st_uid != geteuid()) {
        BINDER_LOGE("refusing the service folder %s: owned by uid %u, not by us (uid %u)",
                    dir.c_str(), static_cast<unsigned>(st.st_uid), static_cast<unsigned>(geteuid()));
    } else if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        BINDER_LOGE("refusing the service folder %s: mode %03o gives group or others access",
                    dir.c_str(), static_cast<unsigned>(st.st_mode & 0777));
    } else {
        return fd;
    }
    ForkGuard::closeOwned(fd);
    return -1;
}

uint64_t hashName(const std::string& name) {
    uint64_t hash = 0xcbf29ce484222325ull;  // FNV-1a
    for (unsigned char c : name) {
        hash ^= c;
        hash *= 0x100000001b3ull;
    }
    return hash;
}

// The inode of the socket file at entry, or 0 if there is none.
ino_t socketAt(const Registry::Folder& folder, const std::string& entry) {
    struct stat st = {};
    if (fstatat(folder.fd, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISSOCK(st.st_mode)) {
        return 0;
    }
    return st.st_ino;
}

// Removes entry if it is the socket file `inode`. No call removes a file "only if it is this
// one", and a service being restarted renames its new socket over the entry at any moment: so
// the entry is first moved aside (one atomic rename takes whatever is there), removed if it is
// that file, and otherwise put back, unless a newer socket has taken the name meanwhile, which
// would have replaced it anyway. Lookups in that instant find the name absent and look again at
// the folder's next event, as when a service is being restarted.
bool removeIf(const Registry::Folder& folder, const std::string& entry, ino_t inode) {
    static std::atomic<unsigned> counter{0};
    const std::string aside =
            ".gone-" + std::to_string(getpid()) + "-" + std::to_string(counter.fetch_add(1));
    if (renameat(folder.fd, entry.c_str(), folder.fd, aside.c_str()) != 0) return false;
    if (socketAt(folder, aside) == inode) {
        unlinkat(folder.fd, aside.c_str(), 0);
        return true;
    }
    if (renameat2(folder.fd, aside.c_str(), folder.fd, entry.c_str(), RENAME_NOREPLACE) != 0) {
        unlinkat(folder.fd, aside.c_str(), 0);
    }
    return false;
}

void setSendTimeout(int fd, std::chrono::milliseconds timeout) {
    struct timeval tv = {};
    tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
}

}  // namespace

Registry::Folder::Folder(int fd, std::string path) : fd(fd), path(std::move(path)) {
}

Registry::Folder::~Folder() {
    ForkGuard::closeOwned(fd);
}

void Registry::Folder::address(const std::string& entry, struct sockaddr_un* out) const {
    // "/proc/self/fd/" + 10 digits + "/" + kMaxEntry characters fit in sun_path, whatever the
    // folder's path.
    static_assert(14 + 10 + 1 + kMaxEntry < sizeof(out->sun_path), "entry names fit");
    std::memset(out, 0, sizeof(*out));
    out->sun_family = AF_UNIX;
    snprintf(out->sun_path, sizeof(out->sun_path), "/proc/self/fd/%d/%s", fd, entry.c_str());
}

Registry& Registry::instance() {
    static Registry* registry = new Registry();
    return *registry;
}

std::string Registry::configuredFolderPath() {
    return configuredPath();
}

std::shared_ptr<const Registry::Folder> Registry::folder(bool create, bool* missing) {
    if (missing != nullptr) *missing = false;
    std::string wanted = configuredPath();
    std::lock_guard<std::mutex> guard(lock);
    if (current != nullptr && current->path == wanted) {
        struct stat st = {};
        if (fstat(current->fd, &st) == 0 && st.st_nlink > 0) return current;
    }
    // First use, another configured folder, or ours was deleted (a new one may be made).
    int fd = openFolder(wanted, create, missing);
    if (fd < 0) return nullptr;
    current = std::make_shared<const Folder>(fd, wanted);
    return current;
}

std::string Registry::entryName(const std::string& instance) {
    // Names contain '/'; anything outside a safe set becomes %XX, and so does a leading '.',
    // which keeps names apart from temporary entries and from "." and "..".
    static const char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    for (size_t i = 0; i < instance.size(); i++) {
        unsigned char c = static_cast<unsigned char>(instance[i]);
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
    if (encoded.size() <= kMaxEntry) return encoded;
    // '~' is never in an encoded name, so a hashed entry cannot meet a plain one.
    char suffix[18];
    snprintf(suffix, sizeof(suffix), "~%016llx",
             static_cast<unsigned long long>(hashName(instance)));
    return encoded.substr(0, kMaxEntry - 17) + suffix;
}

int Registry::publish(const Folder& folder, const std::string& instance, ino_t* inode) {
    static std::atomic<unsigned> counter{0};
    const std::string entry = entryName(instance);
    const std::string temporary =
            ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(counter.fetch_add(1));
    struct sockaddr_un address;
    folder.address(temporary, &address);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        BINDER_LOGE("cannot publish %s: socket: %s", instance.c_str(), strerror(errno));
        return -1;
    }
    ForkGuard::own(fd);
    unlinkat(folder.fd, temporary.c_str(), 0);
    if (bind(fd, reinterpret_cast<struct sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(fd, kBacklog) != 0) {
        BINDER_LOGE("cannot listen on %s/%s: %s", folder.path.c_str(), temporary.c_str(),
                    strerror(errno));
        ForkGuard::closeOwned(fd);
        unlinkat(folder.fd, temporary.c_str(), 0);
        return -1;
    }
    *inode = socketAt(folder, temporary);
    if (renameat(folder.fd, temporary.c_str(), folder.fd, entry.c_str()) != 0) {
        BINDER_LOGE("cannot publish %s/%s: %s", folder.path.c_str(), entry.c_str(), strerror(errno));
        ForkGuard::closeOwned(fd);
        unlinkat(folder.fd, temporary.c_str(), 0);
        return -1;
    }
    return fd;
}

int Registry::connectEntry(int fd, const Folder& folder, const std::string& entry,
                           std::chrono::steady_clock::time_point deadline) {
    struct sockaddr_un address;
    folder.address(entry, &address);
    // (Frames are written without blocking, so the send time-out stays in place harmlessly.)
    setSendTimeout(fd, kConnectTimeout);
    int r;
    do {
        r = ::connect(fd, reinterpret_cast<struct sockaddr*>(&address), sizeof(address));
    } while (r != 0 && errno == EINTR && std::chrono::steady_clock::now() < deadline);
    return r == 0 ? 0 : errno;
}

bool Registry::withdraw(const Folder& folder, const std::string& instance, ino_t inode) {
    return inode != 0 && removeIf(folder, entryName(instance), inode);
}

int Registry::connect(const Folder& folder, const std::string& instance, Outcome* outcome,
                      uint8_t* token) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        BINDER_LOGE("cannot connect to service %s: socket: %s", instance.c_str(), strerror(errno));
        *outcome = Outcome::Failed;
        return -1;
    }
    ForkGuard::own(fd);
    const auto deadline = std::chrono::steady_clock::now() + kConnectTimeout;
    const std::string entry = entryName(instance);
    // Which socket file the connect meets, should nobody listen on it.
    const ino_t before = socketAt(folder, entry);
    if (const int error = connectEntry(fd, folder, entry, deadline); error != 0) {
        ForkGuard::closeOwned(fd);
        switch (error) {
            case ENOENT:
                *outcome = Outcome::Absent;
                break;
            case ECONNREFUSED:
                // Nobody listens on that file: its service is gone. (Unless the file changed
                // between the look and the connect: then it is left for the next lookup.)
                if (before != 0 && socketAt(folder, entry) == before)
                    removeIf(folder, entry, before);
                *outcome = Outcome::Stale;
                break;
            case EAGAIN:
            case EINTR:
                BINDER_LOGW(
                        "service %s does not take connections: its queue stayed full for "
                        "%lld ms",
                        instance.c_str(), static_cast<long long>(kConnectTimeout.count()));
                *outcome = Outcome::Busy;
                break;
            default:
                BINDER_LOGE("cannot connect to service %s: %s", instance.c_str(), strerror(error));
                *outcome = Outcome::Failed;
                break;
        }
        return -1;
    }
    uid_t peer;
    if (!handshake::peerIsOurUser(fd, &peer)) {
        BINDER_LOGE("refusing service %s: it runs as uid %u, not as us (uid %u)", instance.c_str(),
                    static_cast<unsigned>(peer), static_cast<unsigned>(geteuid()));
        ForkGuard::closeOwned(fd);
        *outcome = Outcome::Refused;
        return -1;
    }
    switch (handshake::awaitHello(fd, deadline, token)) {
        case handshake::Heard::Welcome:
            *outcome = Outcome::Connected;
            return fd;
        case handshake::Heard::Busy:
            BINDER_LOGW("service %s is at its connection limit and turned us away",
                        instance.c_str());
            *outcome = Outcome::Busy;
            break;
        case handshake::Heard::Closed:
            // An exiting service's queue is dropped as its socket closes: a name left behind.
            *outcome = Outcome::Stale;
            break;
        case handshake::Heard::TimedOut:
            BINDER_LOGW("service %s did not take the connection within %lld ms", instance.c_str(),
                        static_cast<long long>(kConnectTimeout.count()));
            *outcome = Outcome::Busy;
            break;
        case handshake::Heard::Malformed:
            BINDER_LOGE("refusing service %s: its first bytes are not a binder hello",
                        instance.c_str());
            *outcome = Outcome::Refused;
            break;
    }
    ForkGuard::closeOwned(fd);
    return -1;
}
