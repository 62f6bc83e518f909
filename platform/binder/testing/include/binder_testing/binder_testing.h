/*
 * Test hooks of the Linux binder stand-in. A device's libbinder_ndk has none of these; only
 * tests include this header.
 *
 * The counters are process-wide and cumulative since the last ABinderTesting_resetCounters().
 */
#pragma once

#include <stdint.h>
#include <sys/cdefs.h>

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

__END_DECLS
