/*
 * Builds a log line from the current time, the ids of the process and calling thread, the priority
 * letter, the padded tag and the message. It has to run on the thread that logged, since the
 * thread id is read here.
 */
#include "LogFormat.h"

#include <android/log.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

namespace zubo::tools {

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

std::string formatTimestamp(std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    time_t seconds = system_clock::to_time_t(when);
    // The part of the second that time_t cannot hold: 1500123 ms since the epoch leaves 123.
    auto millis = duration_cast<milliseconds>(when.time_since_epoch()).count() % 1000;
    struct tm local = {};
    // localtime_r fills our own struct; localtime would share a static one between logging
    // threads.
    localtime_r(&seconds, &local);
    char text[32];
    std::snprintf(text, sizeof(text), "%02d-%02d %02d:%02d:%02d.%03d", local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(millis));
    return text;
}

std::string formatLogLine(int priority, const char* tag, const char* message) {
    char ids[32];
    std::snprintf(ids, sizeof(ids), " %5d %5d %c ", static_cast<int>(getpid()),
                  static_cast<int>(syscall(SYS_gettid)), priorityLetter(priority));
    std::string line = formatTimestamp(std::chrono::system_clock::now()) + ids;
    std::string name = tag != nullptr ? tag : "";
    // logcat pads the tag to 8 columns.
    if (name.size() < 8) name.resize(8, ' ');
    return line + name + ": " + (message != nullptr ? message : "");
}

}  // namespace zubo::tools
