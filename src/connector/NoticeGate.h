// The state a connector shares with its death links' cookies, so that it outlives both: which
// threads are running one of its death notices, and how many of its cookies are still alive.
// - A connector that nobody owns by shared reference cannot be kept alive by a notice in
//   progress; its destructor waits for the notice to return instead (waitForOtherNotices).
// - The library must not be unmapped while the binder runtime may still call into it for a
//   link: every link ends by freeing its cookie, so once none is alive no call can come
//   (waitForNoCookies).
#pragma once

#include <condition_variable>
#include <cstddef>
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

    void cookieMade() {
        std::lock_guard<std::mutex> guard(mutex);
        cookies++;
    }
    void cookieFreed() {
        std::lock_guard<std::mutex> guard(mutex);
        cookies--;
        changed.notify_all();
    }
    void waitForNoCookies() {
        std::unique_lock<std::mutex> guard(mutex);
        changed.wait(guard, [this] { return cookies == 0; });
    }

  private:
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::thread::id> running;
    size_t cookies = 0;
};
