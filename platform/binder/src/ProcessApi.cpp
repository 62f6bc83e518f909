// ABinderProcess_* functions.
#include <android/binder_process.h>

#include "ThreadPool.h"

void ABinderProcess_startThreadPool(void) {
    ThreadPool::instance().start();
}

bool ABinderProcess_setThreadPoolMaxThreadCount(uint32_t numThreads) {
    return ThreadPool::instance().setMaxThreads(numThreads);
}

bool ABinderProcess_isThreadPoolStarted(void) {
    return ThreadPool::instance().isStarted();
}

void ABinderProcess_joinThreadPool(void) {
    ThreadPool::instance().join();
}
