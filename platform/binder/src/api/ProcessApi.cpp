// ABinderProcess_* functions.
#include <android/binder_process.h>

#include "process/ForkGuard.h"
#include "process/ThreadPool.h"

void ABinderProcess_startThreadPool(void) {
    ForkGuard::enter("ABinderProcess_startThreadPool");
    ThreadPool::instance().start();
}

bool ABinderProcess_setThreadPoolMaxThreadCount(uint32_t numThreads) {
    ForkGuard::enter("ABinderProcess_setThreadPoolMaxThreadCount");
    return ThreadPool::instance().setMaxThreads(numThreads);
}

bool ABinderProcess_isThreadPoolStarted(void) {
    ForkGuard::enter("ABinderProcess_isThreadPoolStarted");
    return ThreadPool::instance().isStarted();
}

void ABinderProcess_joinThreadPool(void) {
    ForkGuard::enter("ABinderProcess_joinThreadPool");
    ThreadPool::instance().join();
}
