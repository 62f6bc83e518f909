// The service registry on disk: a private folder holding one Unix socket per published
// instance name.
//
// The folder is $ZUBO_BINDER_DIR, else $XDG_RUNTIME_DIR/zubo-binder, else
// /tmp/zubo-binder-<uid>. It is created with mode 0700, opened once with O_DIRECTORY |
// O_NOFOLLOW and checked with fstat (refused, with an error log line naming it, when it is a
// symlink, not a folder, owned by another user, or open to group or others). Everything after
// that goes through the descriptor, never the path again: sockets are bound and reached as
// /proc/self/fd/<n>/<entry>, so the folder's path length never matters, and entry names are at
// most kMaxEntry characters whatever the instance name's length.
#pragma once

#include <sys/types.h>
#include <sys/un.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

class Registry {
  public:
    // An open, checked registry folder. The descriptor stays open while anyone holds the object,
    // so an address built from it never reaches another folder.
    struct Folder {
        Folder(int fd, std::string path);
        ~Folder();
        Folder(const Folder&) = delete;
        Folder& operator=(const Folder&) = delete;

        // The socket address of entry in this folder.
        void address(const std::string& entry, struct sockaddr_un* out) const;

        const int fd;
        const std::string path;  // for log lines only
    };

    enum class Outcome {
        Connected,
        Absent,    // nothing published under the name
        Stale,     // an entry left behind by a service that is gone (or that closed on us)
        Busy,      // the service is there but does not take the connection now
        Refused,   // not a service of ours (another user, another protocol); logged
        Failed,    // a local failure (out of descriptors, say); logged
        NoFolder,  // the registry folder cannot be used; logged
    };

    // Longest entry name; longer instance names keep a prefix and end in a hash of the whole.
    static constexpr size_t kMaxEntry = 80;
    // Pending connections a published socket queues before connect() has to wait.
    static constexpr int kBacklog = 64;
    // How long a client waits for a service to take its connection (connect and hello).
    static constexpr std::chrono::milliseconds kConnectTimeout{2000};

    static Registry& instance();

    // The folder, opened at first use and again only if the configured path changes or the
    // folder was deleted; null (logged) if it cannot be trusted. A look that publishes nothing
    // (create false) makes no folder: null, with *missing set and nothing logged, when there is
    // none yet.
    std::shared_ptr<const Folder> folder(bool create = true, bool* missing = nullptr);

    // The folder's path as configured, whether it exists or not.
    static std::string configuredFolderPath();

    // The entry name for an instance name: characters outside [A-Za-z0-9._-] and a leading '.'
    // become %XX; past kMaxEntry, a prefix, '~' and 16 hex digits of a 64-bit hash of the name.
    static std::string entryName(const std::string& instance);

    // A listening socket published as instance: bound under a temporary name, then renamed over
    // the entry, so a stale socket left by a killed service is simply replaced. The socket
    // file's inode goes to *inode (for withdraw()). -1 (logged) on failure.
    int publish(const Folder& folder, const std::string& instance, ino_t* inode);

    // A socket connected to the service published as instance, the service's hello received and
    // both users checked, or -1 with the reason in *outcome. Waits at most kConnectTimeout. The
    // hello's lane token goes to token (handshake::kTokenSize bytes) if given. An entry that
    // nobody listens on any more (Stale: its service is gone) is removed, as a device's service
    // manager forgets a service whose process is gone.
    int connect(const Folder& folder, const std::string& instance, Outcome* outcome,
                uint8_t* token = nullptr);

    // Removes instance's entry if it is still the socket file `inode` (a service that renamed
    // its own socket over the entry since keeps it). True if it removed it.
    static bool withdraw(const Folder& folder, const std::string& instance, ino_t inode);

    // connect() of the socket fd to entry of folder. A listener that never accepts fills its
    // queue, and connect() then waits for room: until deadline only, at most kConnectTimeout.
    // 0, or the failure's errno (EAGAIN or EINTR: the queue stayed full).
    static int connectEntry(int fd, const Folder& folder, const std::string& entry,
                            std::chrono::steady_clock::time_point deadline);

  private:
    Registry() = default;

    std::mutex lock;
    std::shared_ptr<const Folder> current;  // guarded by lock
};
