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
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "registry/Registry.h"
#include "registry/ServiceManager.h"
#include "wire/Handshake.h"
#include "wire/Wire.h"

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

// What listens at entry of folder, and its pid: nothing (the name was never published), an entry
// left behind (nothing listens there, or what listens closes on us or is no binder service, pid
// 0), a service that answers, one that takes the connection but does not answer in time
// (stopped), or one whose queue stays full (pid 0) or that turns us away at its connection limit.
// A service that does not answer is still there, as a device's service manager still lists it.
struct Probe {
    int state = ABINDER_TESTING_SERVICE_NONE;
    pid_t pid = 0;
};

Probe probeEntry(const Registry::Folder& folder, const std::string& entry) {
    Probe probe;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return probe;
    uid_t uid;
    const auto deadline = std::chrono::steady_clock::now() + Registry::kConnectTimeout;
    switch (Registry::connectEntry(fd, folder, entry, deadline)) {
        case 0:
            switch (handshake::awaitHello(fd, deadline)) {
                case handshake::Heard::Welcome:
                    probe.state = ABINDER_TESTING_SERVICE_ANSWERS;
                    break;
                case handshake::Heard::Busy:
                    probe.state = ABINDER_TESTING_SERVICE_BUSY;
                    break;
                case handshake::Heard::TimedOut:
                    probe.state = ABINDER_TESTING_SERVICE_SILENT;
                    break;
                case handshake::Heard::Closed:
                case handshake::Heard::Malformed:
                    probe.state = ABINDER_TESTING_SERVICE_LEFT_BEHIND;
                    break;
            }
            if (probe.state != ABINDER_TESTING_SERVICE_LEFT_BEHIND) {
                handshake::peerProcess(fd, &probe.pid, &uid);
            }
            break;
        case ENOENT:
            break;
        case EAGAIN:
        case EINTR:
            probe.state = ABINDER_TESTING_SERVICE_BUSY;
            break;
        default:
            probe.state = ABINDER_TESTING_SERVICE_LEFT_BEHIND;
            break;
    }
    close(fd);
    return probe;
}

// Every entry of the folder with what listens there, probed all at once: a listing takes one
// probe's time at most, however many services do not answer. False when the folder cannot be
// listed.
bool probeAll(const Registry::Folder& folder,
              std::vector<std::pair<std::string, Probe>>* probed) {
    // Through the folder's descriptor, never its path again.
    int listing = openat(folder.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* entries = listing >= 0 ? fdopendir(listing) : nullptr;
    if (entries == nullptr) {
        if (listing >= 0) close(listing);
        return false;
    }
    while (struct dirent* entry = readdir(entries)) {
        // Names never start with '.'; temporary entries of a service being published do.
        if (entry->d_name[0] == '.') continue;
        struct stat st = {};
        if (fstatat(folder.fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISSOCK(st.st_mode)) {
            continue;
        }
        probed->emplace_back(entry->d_name, Probe());
    }
    closedir(entries);
    std::vector<std::thread> probes;
    for (auto& [name, probe] : *probed) {
        auto* slot = &probe;
        const std::string* entry = &name;
        try {
            probes.emplace_back([&folder, entry, slot] { *slot = probeEntry(folder, *entry); });
        } catch (const std::system_error&) {
            *slot = probeEntry(folder, name);  // no thread to spare: this one, then
        }
    }
    for (std::thread& probe : probes) probe.join();
    return true;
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
    pid_t pid = 0;
    return ABinderTesting_serviceState(instance, &pid) < 0 ? -1 : pid;
}

int ABinderTesting_serviceState(const char* instance, pid_t* pid) {
    bool missing = false;
    std::shared_ptr<const Registry::Folder> folder = Registry::instance().folder(false, &missing);
    if (pid != nullptr) *pid = 0;
    if (folder == nullptr) return missing ? ABINDER_TESTING_SERVICE_NONE : -1;
    if (instance == nullptr) return ABINDER_TESTING_SERVICE_NONE;
    Probe probe = probeEntry(*folder, Registry::entryName(instance));
    if (pid != nullptr) *pid = probe.pid;
    return probe.state;
}

int ABinderTesting_forEachPublishedServiceState(void (*visit)(const char* instance, pid_t pid,
                                                              int state, void* cookie),
                                                void* cookie) {
    bool missing = false;
    std::shared_ptr<const Registry::Folder> folder = Registry::instance().folder(false, &missing);
    if (folder == nullptr) return missing ? 0 : -1;
    std::vector<std::pair<std::string, Probe>> probed;
    if (!probeAll(*folder, &probed)) return -1;
    for (const auto& [entry, probe] : probed) {
        // A name too long for an entry shows as its prefix and hash.
        if (visit != nullptr) visit(decodeEntryName(entry).c_str(), probe.pid, probe.state, cookie);
    }
    return static_cast<int>(probed.size());
}

int ABinderTesting_forEachPublishedService(void (*visit)(const char* instance, pid_t pid,
                                                         void* cookie),
                                           void* cookie) {
    struct Forward {
        void (*visit)(const char*, pid_t, void*);
        void* cookie;
    } forward{visit, cookie};
    return ABinderTesting_forEachPublishedServiceState(
            [](const char* instance, pid_t pid, int, void* outer) {
                auto* to = static_cast<Forward*>(outer);
                if (to->visit != nullptr) to->visit(instance, pid, to->cookie);
            },
            &forward);
}
