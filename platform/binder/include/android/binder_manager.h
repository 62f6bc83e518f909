/*
 * The service manager: publishing binder objects under instance names and looking them up.
 */
#pragma once

#include <android/binder_ibinder.h>
#include <android/binder_status.h>
#include <sys/cdefs.h>

__BEGIN_DECLS

/**
 * Publishes binder under instance. The service manager keeps a strong reference. Returns
 * EX_NONE on success, else an exception code (EX_ILLEGAL_ARGUMENT for bad arguments, among
 * them a name the service manager refuses: empty, longer than 127 characters, or with a
 * character outside letters, digits and "_-./"; EX_ILLEGAL_STATE when the service cannot be
 * published).
 */
binder_exception_t AServiceManager_addService(AIBinder* binder, const char* instance);

/** The service published under instance, if there is one now; else null. Does not wait. */
AIBinder* AServiceManager_checkService(const char* instance);

/**
 * Deprecated: the service published under instance, looking again for a few seconds (about 5)
 * while there is none; then null. Use AServiceManager_waitForService or
 * AServiceManager_checkService.
 */
AIBinder* AServiceManager_getService(const char* instance);

/**
 * Blocks until a service is published under instance, then returns it; null at once for a name
 * that can never be published. Logs a warning each second while it waits.
 */
AIBinder* AServiceManager_waitForService(const char* instance);

__END_DECLS
