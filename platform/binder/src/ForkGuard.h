// What a child forked from a binder process gets: a clear error, never the parent's runtime.
//
// The runtime's threads do not survive fork(), but its locks (possibly held by those threads),
// its sockets and its proxies would. As a device's libbinder closes its driver descriptor in the
// child, the child closes every socket and folder descriptor the runtime owned at the fork, and
// every entry point that would reach the parent's state fails, logging why. A process that never
// used the runtime before forking (a launcher forked first, say) gives its children a runtime of
// their own, as usual; exec() always does.
#pragma once

#include <sys/types.h>

#include <mutex>
#include <vector>

class ForkGuard {
  public:
    // Called by every entry point that uses the process's binder runtime (registry, connections,
    // thread pool): marks the runtime as in use, or, in a child forked from a process that used
    // it, logs that `what` is refused and returns false.
    static bool enter(const char* what);
    // Whether this process is such a child. Cheap; for paths that must leave the parent's objects
    // alone (dropping an inherited proxy, say).
    static bool inForkedChild();
    // Refuses `what` in such a child (logged) without marking the runtime as in use.
    static bool refusedInChild(const char* what);

    // A descriptor of the runtime, to be closed in a forked child. Registered as soon as it
    // exists, and forgotten when the runtime closes it (closeOwned); a stale entry whose number
    // now names another file (by device and inode) is never closed in the child.
    static void own(int fd);
    static void forget(int fd);
    // Forgets and closes an owned descriptor.
    static void closeOwned(int fd);

  private:
    struct Owned {
        int fd;
        dev_t dev;
        ino_t ino;
    };

    static ForkGuard& instance();
    ForkGuard();
    static void prepare();
    static void parent();
    static void child();

    std::mutex lock;           // held across fork() itself, so the table is whole in the child
    // Guarded by lock. Every descriptor the runtime closes is forgotten first, so this holds
    // only live ones (no other thread's descriptor is ever examined here, which would race
    // with its use).
    std::vector<Owned> owned;
};
