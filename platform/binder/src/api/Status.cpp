// AStatus_* functions.
#include "api/Status.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace {

AStatus* makeFromException(binder_exception_t exception, const char* message) {
    if (exception == EX_TRANSACTION_FAILED) {
        return new (std::nothrow) AStatus(exception, STATUS_FAILED_TRANSACTION, message);
    }
    return new (std::nothrow) AStatus(exception, 0, message);
}

}  // namespace

AStatus* AStatus_newOk(void) {
    return new (std::nothrow) AStatus(EX_NONE, 0, nullptr);
}

AStatus* AStatus_fromExceptionCode(binder_exception_t exception) {
    return makeFromException(exception, nullptr);
}

AStatus* AStatus_fromExceptionCodeWithMessage(binder_exception_t exception, const char* message) {
    return makeFromException(exception, message);
}

AStatus* AStatus_fromServiceSpecificError(int32_t serviceSpecific) {
    return new (std::nothrow) AStatus(EX_SERVICE_SPECIFIC, serviceSpecific, nullptr);
}

AStatus* AStatus_fromServiceSpecificErrorWithMessage(int32_t serviceSpecific, const char* message) {
    return new (std::nothrow) AStatus(EX_SERVICE_SPECIFIC, serviceSpecific, message);
}

AStatus* AStatus_fromStatus(binder_status_t status) {
    if (status == STATUS_OK) return AStatus_newOk();
    return new (std::nothrow) AStatus(EX_TRANSACTION_FAILED, status, nullptr);
}

bool AStatus_isOk(const AStatus* status) {
    return status != nullptr && status->isOk();
}

binder_exception_t AStatus_getExceptionCode(const AStatus* status) {
    return status != nullptr ? status->exception : EX_NULL_POINTER;
}

int32_t AStatus_getServiceSpecificError(const AStatus* status) {
    if (status == nullptr || status->exception != EX_SERVICE_SPECIFIC) return 0;
    return status->errorCode;
}

binder_status_t AStatus_getStatus(const AStatus* status) {
    if (status == nullptr) return STATUS_UNEXPECTED_NULL;
    return status->exception == EX_TRANSACTION_FAILED ? status->errorCode : STATUS_OK;
}

const char* AStatus_getMessage(const AStatus* status) {
    return status != nullptr ? status->message.c_str() : "";
}

const char* AStatus_getDescription(const AStatus* status) {
    std::string description;
    if (status == nullptr) {
        description = "(null status)";
    } else if (status->isOk()) {
        description = "No error";
    } else {
        description = "Status(" + std::to_string(status->exception);
        if (status->exception == EX_SERVICE_SPECIFIC) {
            description += ", service-specific " + std::to_string(status->errorCode);
        } else if (status->exception == EX_TRANSACTION_FAILED) {
            description += ", status " + std::to_string(status->errorCode);
        }
        description += "): '" + status->message + "'";
    }
    return strdup(description.c_str());
}

void AStatus_deleteDescription(const char* description) {
    free(const_cast<char*>(description));
}

void AStatus_delete(AStatus* status) {
    delete status;
}
