// The aborts of ndk::SharedRefBase (a header), here so that the header needs no liblog: it
// includes only what a device's binder_interface_utils.h includes.
#include <android/binder_interface_utils.h>

#include <cstdlib>

#include "Log.h"

namespace ndk::internal {

void sharedRefBaseFault(const char* message) {
    __android_log_write(ANDROID_LOG_FATAL, BINDER_LOG_TAG, message);
    std::abort();
}

}  // namespace ndk::internal
