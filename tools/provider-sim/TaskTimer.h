// Runs tasks on one worker thread at the time they are due. The simulator uses it for whatever
// must happen after a reply has gone out: scripted callbacks to the host, and scripted deaths.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace zubo::sim {

class TaskTimer {
  public:
    TaskTimer();
    // Drops tasks that are not due yet and joins the worker.
    ~TaskTimer();
    TaskTimer(const TaskTimer&) = delete;
    TaskTimer& operator=(const TaskTimer&) = delete;

    // Tasks due at the same time run in the order they were added.
    void runAfter(std::chrono::milliseconds delay, std::function<void()> task);

  private:
    struct Task {
        std::chrono::steady_clock::time_point due;
        uint64_t order;
        std::function<void()> run;
    };

    void loop();

    std::mutex lock;
    std::condition_variable changed;
    std::vector<Task> tasks;  // unsorted; few at a time
    uint64_t nextOrder = 0;
    bool stopping = false;
    std::thread worker;
};

}  // namespace zubo::sim
