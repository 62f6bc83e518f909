/*
 * Test hooks of the Linux binder stand-in. A device's libbinder_ndk has none of these; only
 * tests include this header.
 *
 * The counters are process-wide and cumulative since the last ABinderTesting_resetCounters().
 */
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/cdefs.h>
#include <sys/types.h>

__BEGIN_DECLS

/** Death recipients made with AIBinder_DeathRecipient_new and not yet deleted. */
int64_t ABinderTesting_liveDeathRecipientCount(void);

/** Calls of AServiceManager_waitForService. */
int64_t ABinderTesting_waitForServiceCallCount(void);

/** Calls of AServiceManager_checkService and AServiceManager_getService. */
int64_t ABinderTesting_checkServiceCallCount(void);

/** Calls of AIBinder_linkToDeath (whatever their result). */
int64_t ABinderTesting_linkToDeathCallCount(void);

/** Calls of AIBinder_unlinkToDeath (whatever their result). */
int64_t ABinderTesting_unlinkToDeathCallCount(void);

/** Sets the call counters above to zero (the live recipient count is not a counter). */
void ABinderTesting_resetCounters(void);

/** Local binder objects alive in this process (made by AIBinder_new, not yet destroyed). */
int64_t ABinderTesting_liveLocalBinderCount(void);

/**
 * The next lookup of instance (check, get or wait) that finds a proxy cached by an earlier
 * lookup hands it out even if its service is known to have died, once, as a device's service
 * manager may before it learns of the death.
 */
void ABinderTesting_handOutStaleServiceOnce(const char* instance);

/**
 * For a process about to end: the registry entries of the services it published are removed,
 * each only if it is still this process's (a service that took the name over keeps it), so that
 * they are no longer found, as a device's service manager forgets a service whose process is
 * gone. Lookups remove an entry whose service is gone when they meet it; this is for a process
 * that knows it is ending. Calls and connections already made are not affected.
 */
void ABinderTesting_withdrawPublishedServices(void);

/**
 * How long a peer may leave a frame incomplete, or take none of what we write, before it counts
 * as dead (default 10 s). Process-wide; for tests of stalled peers.
 */
void ABinderTesting_setStallTimeoutMs(int64_t ms);

/*
 * The service registry, for tools that show what is running. None of these publishes, looks up
 * or caches a service: a live entry is found by connecting to its socket and closing again. Nor
 * do they make the folder: one that does not exist yet holds nothing (and a lookup makes none
 * either; publishing and waiting for a service do).
 */

/**
 * The registry folder this process publishes in and looks services up in, NUL-terminated in
 * path (cut to size bytes). Returns the folder's length, or -1 when the folder cannot be used:
 * the reason was then logged at error priority under the tag "binder_ndk" on the calling thread.
 */
ssize_t ABinderTesting_registryFolder(char* path, size_t size);

/**
 * The process serving instance: its pid when a service listens under that name, also one that
 * takes the connection but does not answer it within 2 s (a stopped service: a lookup gives up on
 * it, but it is not gone); 0 when the name was never published, was left behind by a service that
 * is gone, or is held by a listener whose queue stays full for 2 s; -1 when the registry folder
 * cannot be used (logged as above).
 */
pid_t ABinderTesting_servicePid(const char* instance);

/**
 * Calls visit once per name published in the registry folder, in no particular order, with the
 * pid serving it (0: left behind). Returns the number of names, or -1 when the folder cannot be
 * used (logged as above). Every entry is probed at once: the call takes at most about 2 s,
 * however many services do not answer.
 */
int ABinderTesting_forEachPublishedService(void (*visit)(const char* instance, pid_t pid,
                                                         void* cookie),
                                           void* cookie);

/** What listens under a name, as the hooks below find it. */
enum {
    /** Nothing: the name was never published (or its entry was removed). */
    ABINDER_TESTING_SERVICE_NONE = 0,
    /** An entry left behind by a service that is gone (nothing takes its connections). */
    ABINDER_TESTING_SERVICE_LEFT_BEHIND = 1,
    /** A service that took the connection and answered it. */
    ABINDER_TESTING_SERVICE_ANSWERS = 2,
    /** A service that takes the connection but did not answer it within 2 s: stopped, say. */
    ABINDER_TESTING_SERVICE_SILENT = 3,
    /** A service whose queue of connections stayed full for 2 s (pid 0), or that turned the
     * connection away at its connection limit. */
    ABINDER_TESTING_SERVICE_BUSY = 4,
};

/**
 * What listens under instance (one of the values above), with its pid in *pid (0 when none is
 * known), as ABinderTesting_servicePid finds it; -1 when the registry folder cannot be used
 * (logged as above).
 */
int ABinderTesting_serviceState(const char* instance, pid_t* pid);

/**
 * As ABinderTesting_forEachPublishedService, with what listens under each name.
 */
int ABinderTesting_forEachPublishedServiceState(void (*visit)(const char* instance, pid_t pid,
                                                              int state, void* cookie),
                                                void* cookie);

__END_DECLS
