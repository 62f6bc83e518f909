// ABinderTesting_* hooks: process-wide counters that let tests see calls the NDK keeps hidden,
// and a read-only view of the service registry for the tools.
#include "Testing.h"

#include <binder_testing/binder_testing.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <optional>
#include <string>

#include "Handshake.h"
#include "Registry.h"
#include "ServiceManager.h"
#include "Wire.h"

namespace {

std::atomic<int64_t> gLiveLocalBinders{0};
std::atomic<int64_t> gLiveDeathRecipients{0};
std::atomic<int64_t> gWaitForServiceCalls{0};
std::atomic<int64_t> gCheckServiceCalls{0};
std::atomic<int64_t> gLinkToDeathCalls{0};
std::atomic<int64_t> gUnlinkToDeathCalls{0};

}  // namespace

namespace testing {

void liveLocalBinders(int64_t delta) {
    gLiveLocalBinders.fetch_add(delta);
}
void liveDeathRecipients(int64_t delta) {
    gLiveDeathRecipients.fetch_add(delta);
}
void countWaitForService() {
    gWaitForServiceCalls.fetch_add(1);
}
void countCheckService() {
    gCheckServiceCalls.fetch_add(1);
}
void countLinkToDeath() {
    gLinkToDeathCalls.fetch_add(1);
}
void countUnlinkToDeath() {
    gUnlinkToDeathCalls.fetch_add(1);
}

}  // namespace testing

int64_t ABinderTesting_liveDeathRecipientCount(void) {
    return gLiveDeathRecipients.load();
}
int64_t ABinderTesting_waitForServiceCallCount(void) {
    return gWaitForServiceCalls.load();
}
int64_t ABinderTesting_checkServiceCallCount(void) {
    return gCheckServiceCalls.load();
}
int64_t ABinderTesting_linkToDeathCallCount(void) {
    return gLinkToDeathCalls.load();
}
int64_t ABinderTesting_unlinkToDeathCallCount(void) {
    return gUnlinkToDeathCalls.load();
}
void ABinderTesting_resetCounters(void) {
    gWaitForServiceCalls.store(0);
    gCheckServiceCalls.store(0);
    gLinkToDeathCalls.store(0);
    gUnlinkToDeathCalls.store(0);
}
int64_t ABinderTesting_liveLocalBinderCount(void) {
    return gLiveLocalBinders.load();
}

void ABinderTesting_setStallTimeoutMs(int64_t ms) {
    wire::setStallTimeout(std::chrono::milliseconds(ms));
}

void ABinderTesting_handOutStaleServiceOnce(const char* instance) {
    ServiceManager::instance().handOutStaleOnce(instance);
}

void ABinderTesting_withdrawPublishedServices(void) {
    ServiceManager::instance().withdrawAll();
}

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The instance name behind a registry entry (the reverse of Registry::entryName's %XX).
std::string decodeEntryName(const std::string& entry) {
    std::string name;
    for (size_t i = 0; i < entry.size(); ++i) {
        int high = i + 2 < entry.size() && entry[i] == '%' ? hexDigit(entry[i + 1]) : -1;
        int low = high >= 0 ? hexDigit(entry[i + 2]) : -1;
        if (low >= 0) {
            name += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            name += entry[i];
        }
    }
    return name;
}

// The pid of the service listening at entry of folder, or 0 when nothing listens there (the name
// was left behind by a service that is gone), or what listens closes on us or is no binder
// service. A service that takes the connection but does not answer it in time (stopped, or too
// busy) is still there, as a device's service manager still lists it.
pid_t pidListeningAt(const Registry::Folder& folder, const std::string& entry) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    pid_t pid = 0;
    uid_t uid;
    const auto deadline = std::chrono::steady_clock::now() + Registry::kConnectTimeout;
    if (Registry::connectEntry(fd, folder, entry, deadline) == 0) {
        switch (handshake::awaitHello(fd, deadline)) {
            case handshake::Heard::Welcome:
            case handshake::Heard::Busy:
            case handshake::Heard::TimedOut:
                handshake::peerProcess(fd, &pid, &uid);
                break;
            case handshake::Heard::Closed:
            case handshake::Heard::Malformed:
                break;
        }
    }
    close(fd);
    return pid;
}

}  // namespace

// The hooks below only look: none makes the folder (one that is not there holds nothing).
ssize_t ABinderTesting_registryFolder(char* path, size_t size) {
    bool missing = false;
    std::shared_ptr<const Registry::Folder> folder = Registry::instance().folder(false, &missing);
    if (folder == nullptr && !missing) return -1;
    const std::string dir = folder != nullptr ? folder->path : Registry::configuredFolderPath();
    if (path != nullptr && size > 0) {
        size_t n = dir.size() < size - 1 ? dir.size() : size - 1;
        std::memcpy(path, dir.data(), n);
        path[n] = '\0';
    }
    return static_cast<ssize_t>(dir.size());
}

pid_t ABinderTesting_servicePid(const char* instance) {
    bool missing = false;
    std::shared_ptr<const Registry::Folder> folder = Registry::instance().folder(false, &missing);
    if (folder == nullptr) return missing ? 0 : -1;
    if (instance == nullptr) return 0;
    return pidListeningAt(*folder, Registry::entryName(instance));
}

int ABinderTesting_forEachPublishedService(void (*visit)(const char* instance, pid_t pid,
                                                         void* cookie),
                                           void* cookie) {
    bool missing = false;
    std::shared_ptr<const Registry::Folder> folder = Registry::instance().folder(false, &missing);
    if (folder == nullptr) return missing ? 0 : -1;
    // Through the folder's descriptor, never its path again.
    int listing = openat(folder->fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* entries = listing >= 0 ? fdopendir(listing) : nullptr;
    if (entries == nullptr) {
        if (listing >= 0) close(listing);
        return -1;
    }
    int count = 0;
    while (struct dirent* entry = readdir(entries)) {
        // Names never start with '.'; temporary entries of a service being published do.
        if (entry->d_name[0] == '.') continue;
        struct stat st = {};
        if (fstatat(folder->fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISSOCK(st.st_mode)) {
            continue;
        }
        ++count;
        // A name too long for an entry shows as its prefix and hash.
        if (visit != nullptr) {
            visit(decodeEntryName(entry->d_name).c_str(), pidListeningAt(*folder, entry->d_name),
                  cookie);
        }
    }
    closedir(entries);
    return count;
}
