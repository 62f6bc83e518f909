/*
 * The process's binder thread pool: the threads that run incoming transactions and death
 * notifications.
 */
#pragma once

#include <stdbool.h>
#include <stdint.h>
#include <sys/cdefs.h>

__BEGIN_DECLS

/** Starts the thread pool. Until it is started (or a thread joins it), no call is handled. */
void ABinderProcess_startThreadPool(void);

/**
 * Sets the most threads the pool may start (threads joining with ABinderProcess_joinThreadPool
 * are not counted). Meant for before the start; later calls only decide whether more threads
 * start, and stop none that runs. Returns true.
 */
bool ABinderProcess_setThreadPoolMaxThreadCount(uint32_t numThreads);

/**
 * True once ABinderProcess_startThreadPool has been called; neither a maximum set with
 * ABinderProcess_setThreadPoolMaxThreadCount nor a thread in ABinderProcess_joinThreadPool makes
 * it true.
 */
bool ABinderProcess_isThreadPoolStarted(void);

/** Makes the calling thread a binder thread. Does not return. */
void ABinderProcess_joinThreadPool(void);

__END_DECLS
