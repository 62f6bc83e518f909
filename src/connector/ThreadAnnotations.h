// Clang thread-safety annotations; they compile away on other compilers.
#pragma once

#if defined(__clang__)
#define ZUBO_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define ZUBO_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) ZUBO_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY ZUBO_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) ZUBO_THREAD_ANNOTATION(guarded_by(x))
#define REQUIRES(...) ZUBO_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
// The caller must not hold the named lock: Mutex is not recursive, so a function that takes it
// again would deadlock.
#define EXCLUDES(...) ZUBO_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
// With no argument, as on Mutex::lock(), the capability meant is the object itself; MutexLock's
// constructor names m instead.
#define ACQUIRE(...) ZUBO_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) ZUBO_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
