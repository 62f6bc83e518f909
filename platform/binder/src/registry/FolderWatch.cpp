// Folder change notification for waitForService.
#include "registry/FolderWatch.h"

#include <errno.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "Log.h"
#include "process/ForkGuard.h"

namespace {

constexpr uint32_t kMask = IN_CREATE | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF;
constexpr uint32_t kParentMask = IN_DELETE | IN_CREATE | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR;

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
        if (parentWatch >= 0) inotify_rm_watch(events, parentWatch);
        watch = parentWatch = -1;
        watched = folder;
    }
    if (watch >= 0 || folder == nullptr) return;
    if (events < 0) {
        events = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        if (events >= 0) ForkGuard::own(events);
    }
    // The parent first: a deletion from now on is seen, one before is caught below. Only ever a
    // reason to look again, never a way in, so the parent by its path is good enough.
    const size_t slash = folder->path.rfind('/');
    if (events >= 0 && parentWatch < 0 && slash != std::string::npos &&
        slash + 1 < folder->path.size()) {
        name = folder->path.substr(slash + 1);
        const std::string parent = slash == 0 ? "/" : folder->path.substr(0, slash);
        parentWatch = inotify_add_watch(events, parent.c_str(), kParentMask);
    }
    // The folder itself through its descriptor, like everything else.
    char path[64];
    snprintf(path, sizeof(path), "/proc/self/fd/%d", folder->fd);
    if (events >= 0) watch = inotify_add_watch(events, path, kMask);
    if (watch < 0) {
        if (!warned) {
            warned = true;
            BINDER_LOGW(
                    "cannot watch the service folder %s (%s): waiting services are looked for "
                    "every %lld ms",
                    folder->path.c_str(), strerror(errno),
                    static_cast<long long>(kPollInterval.count()));
        }
        return;
    }
    struct stat st = {};
    if (fstat(folder->fd, &st) == 0 && st.st_nlink == 0) {
        // Deleted meanwhile: no watch, so the waiter looks again (and the folder is made anew).
        inotify_rm_watch(events, watch);
        watch = -1;
    }
}

FolderWatch::Drained FolderWatch::drain(int fd, int folderWatch, int parentWatch,
                                        const std::string& name) {
    Drained drained;
    alignas(struct inotify_event) char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof(buffer))) > 0) {
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
            if (event->wd == parentWatch) {
                // The parent's other entries are none of our business.
                if (event->len > 0 && name == event->name) drained.changed = true;
                continue;
            }
            drained.changed = true;
            if (event->wd == folderWatch && (event->mask & (IN_DELETE_SELF | IN_IGNORED))) {
                drained.lost = true;
            }
        }
    }
    return drained;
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
        const int fd = events, folderWatch = watch, parent = parentWatch;
        const std::string folderName = name;
        guard.unlock();
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        struct pollfd pfd = {fd, POLLIN, 0};
        Drained drained;
        if (poll(&pfd, 1, static_cast<int>(left.count()) + 1) > 0) {
            drained = drain(fd, folderWatch, parent, folderName);
        }
        guard.lock();
        polling = false;
        if (drained.changed) changes++;
        if (drained.lost && watch == folderWatch) watch = -1;  // generation() watches anew
        // Wakes the other waiters: for the change, or for one of them to poll next.
        changed.notify_all();
    }
}
