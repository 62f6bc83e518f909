// Folder change notification for waitForService.
#include "FolderWatch.h"

#include <errno.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "ForkGuard.h"
#include "Log.h"

namespace {

constexpr uint32_t kMask = IN_CREATE | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF;

}  // namespace

FolderWatch& FolderWatch::instance() {
    static FolderWatch* watch = new FolderWatch();
    return *watch;
}

uint64_t FolderWatch::generation() {
    std::lock_guard<std::mutex> guard(lock);
    watchCurrentLocked();
    return changes;
}

void FolderWatch::watchCurrentLocked() {
    std::shared_ptr<const Registry::Folder> folder = Registry::instance().folder();
    if (folder != watched) {
        // Another folder (or the first): whatever is looked for may be there already.
        changes++;
        if (watch >= 0) inotify_rm_watch(events, watch);
        watch = -1;
        watched = folder;
    }
    if (watch >= 0 || folder == nullptr) return;
    if (events < 0) {
        events = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        if (events >= 0) ForkGuard::own(events);
    }
    // Through the descriptor, like everything else, never the folder's path.
    char path[64];
    snprintf(path, sizeof(path), "/proc/self/fd/%d", folder->fd);
    if (events >= 0) watch = inotify_add_watch(events, path, kMask);
    if (watch < 0 && !warned) {
        warned = true;
        BINDER_LOGW(
                "cannot watch the service folder %s (%s): waiting services are looked for "
                "every %lld ms",
                folder->path.c_str(), strerror(errno),
                static_cast<long long>(kPollInterval.count()));
    }
}

bool FolderWatch::drain(int fd) {
    bool gone = false;
    alignas(struct inotify_event) char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof(buffer))) > 0) {
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
            if (event->mask & (IN_DELETE_SELF | IN_IGNORED)) gone = true;
            at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
        }
    }
    return gone;
}

void FolderWatch::waitForChange(uint64_t seen, std::chrono::steady_clock::time_point deadline) {
    std::unique_lock<std::mutex> guard(lock);
    while (changes == seen) {
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return;
        if (watch < 0) {
            // No watch: the caller looks again soon instead.
            changed.wait_until(guard, std::min(deadline, now + kPollInterval));
            return;
        }
        if (polling) {
            changed.wait_until(guard, deadline);
            continue;
        }
        polling = true;
        const int fd = events;
        guard.unlock();
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        struct pollfd pfd = {fd, POLLIN, 0};
        int ready = poll(&pfd, 1, static_cast<int>(left.count()) + 1);
        bool gone = ready > 0 && drain(fd);
        guard.lock();
        polling = false;
        if (ready > 0) changes++;
        if (gone) watch = -1;  // the next generation() watches the folder made anew
        // Wakes the other waiters: for the change, or for one of them to poll next.
        changed.notify_all();
    }
}
