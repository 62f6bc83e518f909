// A single background thread that drops references a peer gave up (RELEASE, connection
// death). Dropping them can run user destructors, which must not run on a connection's reader
// thread (they may call out and wait for a reply only that reader can deliver), and must not
// wait for a binder thread pool the process may never start.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

class Reaper {
  public:
    static Reaper& instance();
    void post(std::function<void()> work);

  private:
    Reaper() = default;
    void run();

    std::mutex lock;
    std::condition_variable wake;
    std::deque<std::function<void()>> queue;  // guarded by lock
    bool running = false;                     // guarded by lock
};
