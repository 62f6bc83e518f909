/*
 * Keeps pending tasks in a vector and lets one worker sleep until the earliest is due. Adding a
 * task or stopping wakes it to choose again. Since tasks run one after another, a slow one delays
 * those behind it.
 */
#include "TaskTimer.h"

#include <algorithm>

namespace zubo::sim {

// The worker is declared last, so the mutex and the other fields exist before loop() uses them.
TaskTimer::TaskTimer() : worker([this] { loop(); }) {
}

TaskTimer::~TaskTimer() {
    {
        std::lock_guard<std::mutex> guard(lock);
        stopping = true;
    }
    changed.notify_all();
    worker.join();
}

void TaskTimer::runAfter(std::chrono::milliseconds delay, std::function<void()> task) {
    {
        std::lock_guard<std::mutex> guard(lock);
        tasks.push_back(
                Task{std::chrono::steady_clock::now() + delay, nextOrder++, std::move(task)});
    }
    changed.notify_all();
}

void TaskTimer::loop() {
    std::unique_lock<std::mutex> guard(lock);
    while (!stopping) {
        if (tasks.empty()) {
            changed.wait(guard);
            continue;
        }
        auto next = std::min_element(tasks.begin(), tasks.end(), [](const Task& a, const Task& b) {
            return a.due != b.due ? a.due < b.due : a.order < b.order;
        });
        if (next->due > std::chrono::steady_clock::now()) {
            // A copy: while this waits, runAfter may grow the vector and move the task.
            const std::chrono::steady_clock::time_point due = next->due;
            changed.wait_until(guard, due);
            continue;
        }
        std::function<void()> run = std::move(next->run);
        tasks.erase(next);
        // Run unlocked, because a task may call runAfter, which takes this same mutex.
        guard.unlock();
        run();
        guard.lock();
    }
}

}  // namespace zubo::sim
