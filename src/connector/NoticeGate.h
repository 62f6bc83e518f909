// Which threads are running a death notice of one connector, shared by the connector and its
// death links' cookies so that it outlives both. A connector that nobody owns by shared
// reference cannot be kept alive by a notice in progress; its destructor waits here instead.
//
// The notice runs on a binder thread, outside any fence of the library's: an allocation failure
// there would end in the binder runtime. So nothing here allocates: each notice is a Notice on
// its own thread's stack, listed through the notices themselves.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

class NoticeGate {
  public:
    // One death notice in progress on the calling thread, for as long as it lives.
    class Notice {
      public:
        explicit Notice(NoticeGate& gate) : gate(gate) {
            std::lock_guard<std::mutex> guard(gate.mutex);
            next = gate.running;
            gate.running = this;
        }
        ~Notice() {
            std::lock_guard<std::mutex> guard(gate.mutex);
            for (Notice** link = &gate.running; *link != nullptr; link = &(*link)->next) {
                if (*link == this) {
                    *link = next;
                    break;
                }
            }
            gate.changed.notify_all();
        }
        Notice(const Notice&) = delete;
        Notice& operator=(const Notice&) = delete;

      private:
        friend class NoticeGate;
        NoticeGate& gate;
        const std::thread::id thread = std::this_thread::get_id();
        Notice* next = nullptr;  // guarded by gate.mutex
    };

    // Returns once no other thread runs a notice; the caller's own notice (destroying the
    // connector from inside it) does not count.
    void waitForOtherNotices() {
        std::unique_lock<std::mutex> guard(mutex);
        changed.wait(guard, [this] {
            for (const Notice* notice = running; notice != nullptr; notice = notice->next) {
                if (notice->thread != std::this_thread::get_id()) return false;
            }
            return true;
        });
    }

  private:
    std::mutex mutex;
    std::condition_variable changed;
    Notice* running = nullptr;  // guarded by mutex
};
