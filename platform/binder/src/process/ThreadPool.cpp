// Binder thread pool.
#include "process/ThreadPool.h"

#include "Log.h"
#include "process/Threads.h"

ThreadPool& ThreadPool::instance() {
    // Never destroyed: binder threads may still run while the process exits.
    static ThreadPool* pool = new ThreadPool();
    return *pool;
}

void ThreadPool::post(std::function<void()> work) {
    std::lock_guard<std::mutex> guard(lock);
    queue.push_back(std::move(work));
    if (idle > 0) wake.notify_one();
    spawnIfNeededLocked();
}

bool ThreadPool::setMaxThreads(uint32_t count) {
    // As on a device, also once the pool runs: a new maximum only decides whether more threads
    // start; none that runs is stopped.
    std::lock_guard<std::mutex> guard(lock);
    maxThreadCount.store(count, std::memory_order_release);
    spawnIfNeededLocked();
    return true;
}

void ThreadPool::start() {
    std::lock_guard<std::mutex> guard(lock);
    if (started.load(std::memory_order_relaxed)) return;
    started.store(true, std::memory_order_release);
    // The pool's first thread always starts, whatever the maximum.
    spawnLocked();
    spawnIfNeededLocked();
}

void ThreadPool::join() {
    joined.fetch_add(1, std::memory_order_acq_rel);
    for (;;) run();
}

bool ThreadPool::spawnLocked() {
    if (!startThread("the binder thread pool", [this] { run(); })) return false;
    spawned++;
    return true;
}

void ThreadPool::spawnIfNeededLocked() {
    // A new thread only when queued work outnumbers idle threads: busy threads may all be
    // blocked in calls that this very work must answer. The first thread, if it could not be
    // started before, is tried again here whatever the maximum.
    if (!started.load(std::memory_order_relaxed) || queue.size() <= idle) return;
    if (spawned > 0 && spawned >= maxThreadCount.load(std::memory_order_relaxed)) return;
    spawnLocked();
}

void ThreadPool::run() {
    std::unique_lock<std::mutex> guard(lock);
    idle++;
    for (;;) {
        wake.wait(guard, [this] { return !queue.empty(); });
        std::function<void()> work = std::move(queue.front());
        queue.pop_front();
        idle--;
        guard.unlock();
        work();
        work = nullptr;
        guard.lock();
        idle++;
    }
}
