// The binder runtime across fork().
#include "process/ForkGuard.h"

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "Log.h"

namespace {

std::atomic<bool> gInUse{false};
// Written in the child only, while it is single-threaded; read without ordering after that.
std::atomic<bool> gForkedChild{false};
std::atomic<pid_t> gParent{0};
pid_t gForking = 0;  // the pid that called fork(), set in prepare under the guard's lock

bool sameFile(int fd, dev_t dev, ino_t ino) {
    struct stat st;
    return fstat(fd, &st) == 0 && st.st_dev == dev && st.st_ino == ino;
}

}  // namespace

ForkGuard& ForkGuard::instance() {
    // Never destroyed: fork() may run while the process exits.
    static ForkGuard* guard = new ForkGuard();
    return *guard;
}

ForkGuard::ForkGuard() {
    pthread_atfork(&ForkGuard::prepare, &ForkGuard::parent, &ForkGuard::child);
}

void ForkGuard::enter(const char* what) {
    abortInForkedChild(what);
    if (!gInUse.load(std::memory_order_relaxed)) {
        instance();  // the fork handlers are in place before the runtime has anything to lose
        gInUse.store(true, std::memory_order_relaxed);
    }
}

bool ForkGuard::inForkedChild() {
    return gForkedChild.load(std::memory_order_relaxed);
}

void ForkGuard::abortForked(const char* what) {
    // The first line is ours, to name the call; the second is a device's.
    BINDER_LOGE(
            "%s in a process forked from pid %d, which used binder: binder does not survive "
            "fork() (exec, or use binder in the parent only)",
            what, static_cast<int>(gParent.load(std::memory_order_relaxed)));
    __android_log_print(ANDROID_LOG_FATAL, BINDER_LOG_TAG,
                        "libbinder ProcessState can not be used after fork");
    abort();
}

void ForkGuard::own(int fd) {
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) return;
    ForkGuard& guard = instance();
    std::lock_guard<std::mutex> hold(guard.lock);
    guard.owned.push_back(Owned{fd, st.st_dev, st.st_ino});
}

void ForkGuard::forget(int fd) {
    ForkGuard& guard = instance();
    std::lock_guard<std::mutex> hold(guard.lock);
    auto& owned = guard.owned;
    owned.erase(std::remove_if(owned.begin(), owned.end(),
                               [fd](const Owned& entry) { return entry.fd == fd; }),
                owned.end());
}

void ForkGuard::closeOwned(int fd) {
    forget(fd);
    close(fd);
}

void ForkGuard::prepare() {
    instance().lock.lock();
    gForking = getpid();
}

void ForkGuard::parent() {
    instance().lock.unlock();
}

void ForkGuard::child() {
    ForkGuard& guard = instance();
    if (gInUse.load(std::memory_order_relaxed)) {
        gParent.store(gForking, std::memory_order_relaxed);
        gForkedChild.store(true, std::memory_order_relaxed);
        // Peers must see the parent's connections end when the parent does, not when this
        // child does; and nothing here may use them.
        for (const Owned& entry : guard.owned) {
            if (sameFile(entry.fd, entry.dev, entry.ino)) close(entry.fd);
        }
        guard.owned.clear();
    }
    guard.lock.unlock();
}
