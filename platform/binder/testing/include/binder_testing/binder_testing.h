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

__END_DECLS
