/*
 * Routes the lines this process logs through liblog into one function, relay, which counts and
 * prints them. install sets the level and registers hook, whose signature depends on the liblog at
 * hand; hook passes each line on to relay. The level and the count are atomics because a line
 * arrives on whichever thread logs it.
 */
#include "LogRelay.h"

#include <android/log.h>

#include <atomic>
#include <cstring>
#include <string>

#include "LinePrinter.h"

namespace zubo::client {
namespace {

constexpr const char* kLibraryTag = "RQS-CamProConn";

std::atomic<int> level{static_cast<int>(LogRelay::Level::Quiet)};
std::atomic<uint64_t> errors{0};

char priorityLetter(int priority) {
    switch (priority) {
        case ANDROID_LOG_VERBOSE:
            return 'V';
        case ANDROID_LOG_DEBUG:
            return 'D';
        case ANDROID_LOG_INFO:
            return 'I';
        case ANDROID_LOG_WARN:
            return 'W';
        case ANDROID_LOG_ERROR:
            return 'E';
        case ANDROID_LOG_FATAL:
            return 'F';
        default:
            return '?';
    }
}

void relay(int priority, const char* tag, const char* message) {
    bool library = tag != nullptr && std::strcmp(tag, kLibraryTag) == 0;
    // Counted before the level is looked at, so Quiet drops the text but not the count. FATAL
    // ranks above ERROR and counts as well.
    if (library && priority >= ANDROID_LOG_ERROR) ++errors;
    auto current = static_cast<LogRelay::Level>(level.load());
    if (current == LogRelay::Level::Quiet) return;
    if (current == LogRelay::Level::Library && !library) return;
    tools::LinePrinter::instance().err(std::string("log ") + priorityLetter(priority) + " " +
                                       (tag != nullptr ? tag : "") + ": " +
                                       (message != nullptr ? message : ""));
}

// Debian's liblog has the first form of the logger hook; the NDK's (API 30) has the second.
#ifdef ZUBO_LIBLOG_LOGGER_DATA
void hook(const struct __android_logger_data* data, const char* message) {
    relay(data->priority, data->tag, message);
}
#else
void hook(const struct __android_log_message* message) {
    relay(message->priority, message->tag, message->message);
}
#endif

}  // namespace

void LogRelay::install(Level wanted) {
    // Set before the hook goes in, so the first line relayed already meets the wanted level.
    level = static_cast<int>(wanted);
    __android_log_set_logger(hook);
    // Quiet leaves the minimum as it was, since the count needs nothing below ERROR.
    if (wanted != Level::Quiet) __android_log_set_minimum_priority(ANDROID_LOG_VERBOSE);
}

uint64_t LogRelay::libraryErrors() {
    return errors.load();
}

}  // namespace zubo::client
