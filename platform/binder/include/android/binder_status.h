/*
 * Status and exception codes of the binder NDK, and the AStatus object that carries a
 * transaction's outcome.
 *
 * Values follow the NDK's published constants so that code compiled against this header behaves
 * the same on a device.
 */
#pragma once

#include <errno.h>
#include <stdbool.h>
#include <stdint.h>
#include <sys/cdefs.h>

__BEGIN_DECLS

/** Low-level status codes (transport errors). */
enum {
    STATUS_OK = 0,

    STATUS_UNKNOWN_ERROR = (-2147483647 - 1),
    STATUS_NO_MEMORY = -ENOMEM,
    STATUS_INVALID_OPERATION = -ENOSYS,
    STATUS_BAD_VALUE = -EINVAL,
    STATUS_BAD_TYPE = (STATUS_UNKNOWN_ERROR + 1),
    STATUS_NAME_NOT_FOUND = -ENOENT,
    STATUS_PERMISSION_DENIED = -EPERM,
    STATUS_NO_INIT = -ENODEV,
    STATUS_ALREADY_EXISTS = -EEXIST,
    STATUS_DEAD_OBJECT = -EPIPE,
    STATUS_FAILED_TRANSACTION = (STATUS_UNKNOWN_ERROR + 2),
    STATUS_BAD_INDEX = -EOVERFLOW,
    STATUS_NOT_ENOUGH_DATA = -ENODATA,
    STATUS_WOULD_BLOCK = -EWOULDBLOCK,
    STATUS_TIMED_OUT = -ETIMEDOUT,
    STATUS_UNKNOWN_TRANSACTION = -EBADMSG,
    STATUS_FDS_NOT_ALLOWED = (STATUS_UNKNOWN_ERROR + 7),
    STATUS_UNEXPECTED_NULL = (STATUS_UNKNOWN_ERROR + 8),
};

/** One of the STATUS_* values. */
typedef int32_t binder_status_t;

/** Exception codes carried in a reply's status header. */
enum {
    EX_NONE = 0,
    EX_SECURITY = -1,
    EX_BAD_PARCELABLE = -2,
    EX_ILLEGAL_ARGUMENT = -3,
    EX_NULL_POINTER = -4,
    EX_ILLEGAL_STATE = -5,
    EX_NETWORK_MAIN_THREAD = -6,
    EX_UNSUPPORTED_OPERATION = -7,
    EX_SERVICE_SPECIFIC = -8,
    EX_PARCELABLE = -9,

    /** Reserved for the transport. */
    EX_HAS_REPLY_HEADER = -128,

    /** The transaction itself failed; AStatus_getStatus() gives the STATUS_* value. */
    EX_TRANSACTION_FAILED = -129,
};

/** One of the EX_* values. */
typedef int32_t binder_exception_t;

/** The outcome of a transaction: an exception code plus detail. Owned by whoever receives it. */
struct AStatus;
typedef struct AStatus AStatus;

/** New status object meaning success. Delete with AStatus_delete. */
AStatus* AStatus_newOk(void);

/** New status object with the given exception code (EX_NONE gives success). */
AStatus* AStatus_fromExceptionCode(binder_exception_t exception);

/** As AStatus_fromExceptionCode, with a message (may be null). */
AStatus* AStatus_fromExceptionCodeWithMessage(binder_exception_t exception, const char* message);

/** New status object with EX_SERVICE_SPECIFIC and the given service-defined error. */
AStatus* AStatus_fromServiceSpecificError(int32_t serviceSpecific);

/** As AStatus_fromServiceSpecificError, with a message (may be null). */
AStatus* AStatus_fromServiceSpecificErrorWithMessage(int32_t serviceSpecific, const char* message);

/** New status object from a transport status: STATUS_OK gives success, anything else gives
 *  EX_TRANSACTION_FAILED carrying that status. */
AStatus* AStatus_fromStatus(binder_status_t status);

/** True when the exception code is EX_NONE. */
bool AStatus_isOk(const AStatus* status);

/** The exception code. */
binder_exception_t AStatus_getExceptionCode(const AStatus* status);

/** The service-specific error if the exception is EX_SERVICE_SPECIFIC, else 0. */
int32_t AStatus_getServiceSpecificError(const AStatus* status);

/** The transport status if the exception is EX_TRANSACTION_FAILED, else STATUS_OK. */
binder_status_t AStatus_getStatus(const AStatus* status);

/** The message, or an empty string. Valid while the status lives. */
const char* AStatus_getMessage(const AStatus* status);

/** A human-readable description; free it with AStatus_deleteDescription. */
const char* AStatus_getDescription(const AStatus* status);

/** Frees a description returned by AStatus_getDescription. */
void AStatus_deleteDescription(const char* description);

/** Deletes a status object (null is ignored). */
void AStatus_delete(AStatus* status);

__END_DECLS
