#include "FailureReason.h"

#include <android/log.h>
#include <string.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "Fence.h"

namespace zubo::client {
namespace {

const char* statusName(binder_status_t status) {
    switch (status) {
        case STATUS_OK: return "STATUS_OK";
        case STATUS_UNKNOWN_ERROR: return "STATUS_UNKNOWN_ERROR";
        case STATUS_NO_MEMORY: return "STATUS_NO_MEMORY";
        case STATUS_INVALID_OPERATION: return "STATUS_INVALID_OPERATION";
        case STATUS_BAD_VALUE: return "STATUS_BAD_VALUE";
        case STATUS_BAD_TYPE: return "STATUS_BAD_TYPE";
        case STATUS_NAME_NOT_FOUND: return "STATUS_NAME_NOT_FOUND";
        case STATUS_PERMISSION_DENIED: return "STATUS_PERMISSION_DENIED";
        case STATUS_NO_INIT: return "STATUS_NO_INIT";
        case STATUS_ALREADY_EXISTS: return "STATUS_ALREADY_EXISTS";
        case STATUS_DEAD_OBJECT: return "STATUS_DEAD_OBJECT";
        case STATUS_FAILED_TRANSACTION: return "STATUS_FAILED_TRANSACTION";
        case STATUS_BAD_INDEX: return "STATUS_BAD_INDEX";
        case STATUS_NOT_ENOUGH_DATA: return "STATUS_NOT_ENOUGH_DATA";
        case STATUS_WOULD_BLOCK: return "STATUS_WOULD_BLOCK";
        case STATUS_TIMED_OUT: return "STATUS_TIMED_OUT";
        case STATUS_UNKNOWN_TRANSACTION: return "STATUS_UNKNOWN_TRANSACTION";
        case STATUS_FDS_NOT_ALLOWED: return "STATUS_FDS_NOT_ALLOWED";
        case STATUS_UNEXPECTED_NULL: return "STATUS_UNEXPECTED_NULL";
    }
    return nullptr;
}

const char* exceptionName(binder_exception_t exception) {
    switch (exception) {
        case EX_NONE: return "EX_NONE";
        case EX_SECURITY: return "EX_SECURITY";
        case EX_BAD_PARCELABLE: return "EX_BAD_PARCELABLE";
        case EX_ILLEGAL_ARGUMENT: return "EX_ILLEGAL_ARGUMENT";
        case EX_NULL_POINTER: return "EX_NULL_POINTER";
        case EX_ILLEGAL_STATE: return "EX_ILLEGAL_STATE";
        case EX_NETWORK_MAIN_THREAD: return "EX_NETWORK_MAIN_THREAD";
        case EX_UNSUPPORTED_OPERATION: return "EX_UNSUPPORTED_OPERATION";
        case EX_SERVICE_SPECIFIC: return "EX_SERVICE_SPECIFIC";
        case EX_PARCELABLE: return "EX_PARCELABLE";
        case EX_HAS_REPLY_HEADER: return "EX_HAS_REPLY_HEADER";
        case EX_TRANSACTION_FAILED: return "EX_TRANSACTION_FAILED";
    }
    return nullptr;
}

// What a status says about the provider, where its name alone would leave a host guessing.
const char* statusHint(binder_status_t status) {
    switch (status) {
        case STATUS_DEAD_OBJECT: return ": the provider's process is gone";
        case STATUS_UNKNOWN_TRANSACTION: return ": the provider does not know the call";
        default: return "";
    }
}

// The service's message is the peer's text: kept to one line of printable characters, so that
// it cannot pass for lines of its own in the log, and cut at kShown characters or when out is
// full, with "..." to say so.
void quoteMessage(const char* message, char* out, size_t size) {
    constexpr size_t kShown = 160;
    constexpr char kCut[] = "...";
    size_t n = 0;
    size_t shown = 0;
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(message); *c != '\0';
         ++c, ++shown) {
        char piece[5];
        if (*c >= 0x20 && *c < 0x7f && *c != '"' && *c != '\\') {
            piece[0] = static_cast<char>(*c);
            piece[1] = '\0';
        } else {
            std::snprintf(piece, sizeof(piece), "\\x%02x", *c);
        }
        const size_t length = strlen(piece);
        if (shown == kShown || n + length + sizeof(kCut) > size) {
            std::memcpy(out + n, kCut, sizeof(kCut));
            return;
        }
        std::memcpy(out + n, piece, length);
        n += length;
    }
    out[n] = '\0';
}

// "NAME (code)", or the code alone for a value without a name.
void nameAndCode(const char* name, int code, char* out, size_t size) {
    if (name != nullptr) {
        std::snprintf(out, size, "%s (%d)", name, code);
    } else {
        std::snprintf(out, size, "%d", code);
    }
}

// strerror_r comes in two kinds (XSI returns an int, GNU a pointer); this takes either's result.
[[maybe_unused]] const char* errorText(int result, const char* buffer, int errnoValue) {
    return result == 0 ? buffer : (errnoValue == 0 ? "success" : "unknown error");
}
[[maybe_unused]] const char* errorText(const char* result, const char*, int) {
    return result;
}

}  // namespace

void FailureReason::set(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, kSize, format, args);
    va_end(args);
}

void FailureReason::append(const char* more) {
    const size_t used = strnlen(text, kSize);
    std::snprintf(text + used, kSize - used, "%s", more);
}

void FailureReason::setStatus(const AStatus* status) {
    if (status == nullptr) {
        set("no status came back");
        return;
    }
    const binder_exception_t exception = AStatus_getExceptionCode(status);
    char named[64];
    if (exception == EX_TRANSACTION_FAILED) {
        const binder_status_t code = AStatus_getStatus(status);
        nameAndCode(statusName(code), code, named, sizeof(named));
        set("binder status %s%s", named, statusHint(code));
        return;
    }
    nameAndCode(exceptionName(exception), exception, named, sizeof(named));
    char serviceError[48] = "";
    if (exception == EX_SERVICE_SPECIFIC) {
        std::snprintf(serviceError, sizeof(serviceError), ", service error %d",
                      static_cast<int>(AStatus_getServiceSpecificError(status)));
    }
    const char* message = AStatus_getMessage(status);
    char quoted[200] = "";
    if (message != nullptr) quoteMessage(message, quoted, sizeof(quoted));
    const bool hasMessage = quoted[0] != '\0';
    set("exception %s%s%s%s%s", named, serviceError, hasMessage ? ": \"" : "", quoted,
        hasMessage ? "\"" : "");
}

void FailureReason::setErrno(int errnoValue, const char* format, ...) {
    char what[kSize / 2];
    va_list args;
    va_start(args, format);
    std::vsnprintf(what, sizeof(what), format, args);
    va_end(args);
    char buffer[128] = "";
    const char* description =
            errorText(strerror_r(errnoValue, buffer, sizeof(buffer)), buffer, errnoValue);
    set("%s: %s (errno %d)", what, description, errnoValue);
}

void logReason(const char* operation, const FailureReason& reason) {
    __android_log_print(ANDROID_LOG_ERROR, kLogTag, "%s failed: %s", operation, reason.c_str());
}

}  // namespace zubo::client
