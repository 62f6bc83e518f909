// The calling thread's private lanes, one per connection; they close when the thread ends.
// Weak: the connection holds its lanes, and closes them when it dies.
//
// Kept under a pthread key, whose destructor runs at the thread's end, rather than in a
// thread_local with a destructor, which would register it through the dynamic loader on the
// thread's first call (see CallContext.h).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class Connection;
class Lane;

struct ThreadLanes {
    struct Entry {
        uint64_t connection;
        std::weak_ptr<Connection> owner;
        std::weak_ptr<Lane> lane;
    };
    ~ThreadLanes();

    // The calling thread's, made on its first use; null if it cannot be made.
    static ThreadLanes* ofThisThread();

    std::vector<Entry> entries;
};
