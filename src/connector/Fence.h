// The library reports failures in the log and never throws to its callers: the host (through
// the entry point or the connector) or the binder threads that run the callbacks. fenced() runs
// a step and turns an exception that would leave it into one error line naming the step.
#pragma once

#include <android/log.h>

#include <exception>

namespace zubo::client {

inline constexpr char kLogTag[] = "RQS-CamProConn";

template <typename Step>
bool fenced(const char* step, Step&& run) noexcept {
    try {
        run();
        return true;
    } catch (const std::exception& e) {
        __android_log_print(ANDROID_LOG_ERROR, kLogTag, "%s threw %s", step, e.what());
    } catch (...) {
        __android_log_print(ANDROID_LOG_ERROR, kLogTag, "%s threw an unknown exception", step);
    }
    return false;
}

}  // namespace zubo::client
