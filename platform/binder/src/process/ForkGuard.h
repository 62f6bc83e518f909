// What a child forked from a binder process gets: the parent's runtime is off limits, as on a
// device.
//
// The runtime's threads do not survive fork(), but its locks (possibly held by those threads),
// its sockets and its proxies would. A device's libbinder marks its process state as forked in
// the child and aborts the child ("libbinder ProcessState can not be used after fork") on
// anything that reaches that state: lookups, transactions, death links, deleting a death
// recipient, a proxy's references. So does this stand-in, and, as a device closes its driver
// descriptor in the child, the child closes every socket and folder descriptor the runtime owned
// at the fork. Local objects, parcels and classes work as usual. A process that never used the
// runtime before forking (a launcher forked first, say) gives its children a runtime of their
// own; exec() always does.
#pragma once

#include <sys/types.h>

#include <mutex>
#include <vector>

class ForkGuard {
  public:
    // Called by every entry point that uses the process's binder runtime (registry, connections,
    // thread pool): marks the runtime as in use, or, in a child forked from a process that used
    // it, logs that `what` reached the parent's runtime and aborts.
    static void enter(const char* what);
    // Whether this process is such a child. One relaxed load.
    static bool inForkedChild();
    // For calls that reach the runtime through something the child inherited (a proxy, a death
    // recipient): aborts in such a child, as enter() does, and does nothing otherwise.
    static void abortInForkedChild(const char* what) {
        if (inForkedChild()) abortForked(what);
    }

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

    [[noreturn]] static void abortForked(const char* what);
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
