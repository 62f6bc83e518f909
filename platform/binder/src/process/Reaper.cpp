// Background reference dropping.
#include "process/Reaper.h"

#include "process/Threads.h"

Reaper& Reaper::instance() {
    static Reaper* reaper = new Reaper();
    return *reaper;
}

void Reaper::post(std::function<void()> work) {
    std::lock_guard<std::mutex> guard(lock);
    queue.push_back(std::move(work));
    // Running only once its thread exists; one that cannot start is tried again next time.
    if (!running) running = startThread("dropping released references", [this] { run(); });
    wake.notify_one();
}

void Reaper::run() {
    for (;;) {
        std::function<void()> work;
        {
            std::unique_lock<std::mutex> guard(lock);
            wake.wait(guard, [this] { return !queue.empty(); });
            work = std::move(queue.front());
            queue.pop_front();
        }
        work();
    }
}
