// Which threads are running a death notice of one connector, shared by the connector and its
// death links' cookies so that it outlives both. A connector that nobody owns by shared
// reference cannot be kept alive by a notice in progress; its destructor waits here instead.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

class NoticeGate {
  public:
    void enterNotice() {
        std::lock_guard<std::mutex> guard(mutex);
        running.push_back(std::this_thread::get_id());
    }
    void leaveNotice() {
        std::lock_guard<std::mutex> guard(mutex);
        for (auto it = running.begin(); it != running.end(); ++it) {
            if (*it == std::this_thread::get_id()) {
                running.erase(it);
                break;
            }
        }
        changed.notify_all();
    }
    // Returns once no other thread runs a notice; the caller's own notice (destroying the
    // connector from inside it) does not count.
    void waitForOtherNotices() {
        std::unique_lock<std::mutex> guard(mutex);
        changed.wait(guard, [this] {
            for (std::thread::id id : running) {
                if (id != std::this_thread::get_id()) return false;
            }
            return true;
        });
    }

  private:
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::thread::id> running;
};
