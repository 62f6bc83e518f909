// ABinderProcess_* functions.
#include <android/binder_process.h>

#include "ForkGuard.h"
#include "ThreadPool.h"

// Passes the process-level calls on to the single ThreadPool once ForkGuard::enter() admits them;
// when it refuses, the bool functions return false and the others do nothing.
void ABinderProcess_startThreadPool(void) {
    if (!ForkGuard::enter("ABinderProcess_startThreadPool")) return;
    ThreadPool::instance().start();
}

bool ABinderProcess_setThreadPoolMaxThreadCount(uint32_t numThreads) {
    if (!ForkGuard::enter("ABinderProcess_setThreadPoolMaxThreadCount")) return false;
    return ThreadPool::instance().setMaxThreads(numThreads);
}

// Even this query marks the runtime as in use, through enter().
bool ABinderProcess_isThreadPoolStarted(void) {
    if (!ForkGuard::enter("ABinderProcess_isThreadPoolStarted")) return false;
    return ThreadPool::instance().isStarted();
}

void ABinderProcess_joinThreadPool(void) {
    if (!ForkGuard::enter("ABinderProcess_joinThreadPool")) return;
    ThreadPool::instance().join();
}
