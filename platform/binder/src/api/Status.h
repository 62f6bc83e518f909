// The object behind AStatus: an exception code, an error code and a message.
#pragma once

#include <android/binder_status.h>

#include <cstdint>
#include <string>

struct AStatus {
    AStatus(binder_exception_t exception, int32_t errorCode, const char* message)
        : exception(exception), errorCode(errorCode), message(message != nullptr ? message : "") {
    }

    bool isOk() const {
        return exception == EX_NONE;
    }

    binder_exception_t exception;
    // The service-specific error for EX_SERVICE_SPECIFIC, the STATUS_* value for
    // EX_TRANSACTION_FAILED, else 0.
    int32_t errorCode;
    std::string message;
};
