// Waiting for names to appear in the registry folder.
//
// One inotify instance serves the whole process and is never closed (closing one costs
// milliseconds on some kernels, and a lookup must not pay that). Waiters take turns: one of them
// polls the instance while the others sleep on a condition, and whoever reads events wakes all
// of them, so a publication wakes every waiter after a single poll wake-up.
//
// The folder's parent is watched for the folder's own name too: the kernel tells a watch on a
// deleted folder only once nobody holds the folder open, and the registry holds it open.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "registry/Registry.h"

class FolderWatch {
  public:
    static FolderWatch& instance();

    // A number that changes whenever an entry may have appeared in the registry folder (or the
    // folder was replaced). Take it before a lookup, then wait with it.
    uint64_t generation();

    // Returns once generation() differs from seen, or at deadline. Without a working watch,
    // returns within kPollInterval, so the caller looks again.
    void waitForChange(uint64_t seen, std::chrono::steady_clock::time_point deadline);

    static constexpr std::chrono::milliseconds kPollInterval{50};

  private:
    struct Drained {
        bool changed = false;  // something in or about the folder
        bool lost = false;     // the folder's own watch ended
    };

    FolderWatch() = default;
    // Points the watch at the registry's current folder. REQUIRES: lock held.
    void watchCurrentLocked();
    // Reads every queued event.
    static Drained drain(int fd, int folderWatch, int parentWatch, const std::string& name);

    std::mutex lock;
    std::condition_variable changed;
    int events = -1;                                  // guarded by lock; never closed
    int watch = -1;                                   // guarded by lock
    int parentWatch = -1;                             // guarded by lock
    std::string name;                                 // the folder's in its parent; guarded by lock
    std::shared_ptr<const Registry::Folder> watched;  // guarded by lock
    uint64_t changes = 0;                             // guarded by lock
    bool polling = false;  // a waiter polls the instance; guarded by lock
    bool warned = false;   // guarded by lock
};
