// The library reports failures in the log and never throws to its callers: the host (through
// the entry point or the connector) or the binder threads that run the callbacks.
//
// - fenced() runs one of the library's own steps (copies, splits, the bridge around the host's
//   callback) and turns an exception that would leave it into one error line naming the step;
//   the step counts as failed. Given onThrow, it also hands that what was thrown.
// - insideBinder() runs a step that calls into binder: libbinder_ndk, or the generated interface
//   code and the NDK's parcel helpers it instantiates. On a device those are built without
//   exceptions, so an exception that comes out of them has skipped their cleanups: a reply parcel
//   and its descriptors may have leaked, a lock of the runtime may be held for good. That is not
//   resumed from: the reason is logged at fatal priority and the process aborts, as the platform
//   does on a state it cannot recover from.
#pragma once

#include <android/log.h>

#include <exception>

namespace zubo::client {

inline constexpr char kLogTag[] = "RQS-CamProConn";

// onThrow(const char* what) must not throw.
template <typename Step, typename OnThrow>
bool fenced(const char* step, Step&& run, OnThrow&& onThrow) noexcept {
    try {
        run();
        return true;
    } catch (const std::exception& e) {
        __android_log_print(ANDROID_LOG_ERROR, kLogTag, "%s threw %s", step, e.what());
        onThrow(e.what());
    } catch (...) {
        __android_log_print(ANDROID_LOG_ERROR, kLogTag, "%s threw an unknown exception", step);
        onThrow("an unknown exception");
    }
    return false;
}

template <typename Step>
bool fenced(const char* step, Step&& run) noexcept {
    return fenced(step, run, [](const char*) {});
}

template <typename Step>
void insideBinder(const char* step, Step&& run) noexcept {
    try {
        run();
    } catch (const std::exception& e) {
        __android_log_assert(nullptr, kLogTag,
                             "%s threw %s inside binder, whose state is now unknown", step,
                             e.what());
    } catch (...) {
        __android_log_assert(nullptr, kLogTag,
                             "%s threw an unknown exception inside binder, whose state is now "
                             "unknown",
                             step);
    }
}

}  // namespace zubo::client
