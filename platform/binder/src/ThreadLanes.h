// The calling thread's private lanes, one per connection; they close when the thread ends.
// Weak: the connection holds its lanes, and closes them when it dies.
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

    // The calling thread's.
    static ThreadLanes& ofThisThread();

    std::vector<Entry> entries;
};
