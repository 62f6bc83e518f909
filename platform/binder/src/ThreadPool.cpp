// Binder thread pool.
#include "ThreadPool.h"

#include <thread>

#include "Log.h"
#include "Spin.h"

ThreadPool& ThreadPool::instance() {
    // Never destroyed: binder threads may still run while the process exits.
    static ThreadPool* pool = new ThreadPool();
    return *pool;
}

void ThreadPool::post(std::function<void()> work) {
    std::lock_guard<std::mutex> guard(lock);
    queue.push_back(std::move(work));
    queued.fetch_add(1, std::memory_order_release);
    if (waiting > 0) wake.notify_one();
    spawnIfNeededLocked();
}

bool ThreadPool::setMaxThreads(uint32_t count) {
    std::lock_guard<std::mutex> guard(lock);
    if (started) {
        BINDER_LOGE("ABinderProcess_setThreadPoolMaxThreadCount: the pool is already started");
        return false;
    }
    maxThreadCount = count;
    return true;
}

void ThreadPool::start() {
    std::lock_guard<std::mutex> guard(lock);
    if (started) return;
    started = true;
    // The pool's first thread always starts, whatever the maximum.
    spawned++;
    std::thread([this] { run(); }).detach();
    spawnIfNeededLocked();
}

bool ThreadPool::isStarted() {
    std::lock_guard<std::mutex> guard(lock);
    return started;
}

bool ThreadPool::takesCalls() {
    std::lock_guard<std::mutex> guard(lock);
    return started || joined > 0;
}

uint32_t ThreadPool::maxThreads() {
    std::lock_guard<std::mutex> guard(lock);
    return maxThreadCount > 0 ? maxThreadCount : 1;
}

void ThreadPool::join() {
    {
        std::lock_guard<std::mutex> guard(lock);
        joined++;
    }
    for (;;) run();
}

void ThreadPool::spawnIfNeededLocked() {
    // A new thread only when queued work outnumbers idle threads: busy threads may all be
    // blocked in calls that this very work must answer.
    if (!started || queue.size() <= idle || spawned >= maxThreadCount) return;
    spawned++;
    std::thread([this] { run(); }).detach();
}

void ThreadPool::run() {
    {
        std::lock_guard<std::mutex> guard(lock);
        idle++;
    }
    for (;;) {
        // An idle thread watches the queue briefly before sleeping, so a call arriving right
        // after the last one starts without a wake-up.
        spinUntil([this] { return queued.load(std::memory_order_acquire) > 0; },
                  std::chrono::microseconds(50));
        std::function<void()> work;
        {
            std::unique_lock<std::mutex> guard(lock);
            waiting++;
            wake.wait(guard, [this] { return !queue.empty(); });
            waiting--;
            work = std::move(queue.front());
            queue.pop_front();
            queued.fetch_sub(1, std::memory_order_relaxed);
            idle--;
        }
        work();
        {
            std::lock_guard<std::mutex> guard(lock);
            idle++;
        }
    }
}
