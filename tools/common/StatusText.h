// Binder statuses by name, as the NDK headers spell them: "STATUS_DEAD_OBJECT", not "-32".
#pragma once

#include <android/binder_status.h>

#include <string>

namespace zubo::tools {

// "STATUS_DEAD_OBJECT"; an unknown value as "status N".
std::string statusName(binder_status_t status);

// "EX_ILLEGAL_ARGUMENT"; an unknown value as "exception N".
std::string exceptionName(binder_exception_t exception);

// One status object in words: "STATUS_DEAD_OBJECT", "EX_SERVICE_SPECIFIC 5: refused",
// "EX_ILLEGAL_STATE: no camera", or "OK".
std::string describeStatus(const AStatus* status);

}  // namespace zubo::tools
