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

bool applyLogFormat(const std::string& word, LogStyle* style, std::string* error) {
    using Layout = LogStyle::Layout;
    static const struct {
        const char* name;
        Layout layout;
    } kLayouts[] = {{"threadtime", Layout::ThreadTime}, {"brief", Layout::Brief},
                    {"time", Layout::Time},             {"tag", Layout::Tag},
                    {"process", Layout::Process},       {"thread", Layout::Thread},
                    {"raw", Layout::Raw},               {"long", Layout::Long}};
    if (word == "color") {
        style->color = true;
        return true;
    }
    for (const auto& known : kLayouts) {
        if (word == known.name) {
            style->layout = known.layout;
            return true;
        }
    }
    *error = "'" + word + "' is not a log format: -v takes " + kLogFormats +
             ", as logcat's -v does (verbosity is --verbose)";
    return false;
}

namespace {

// logcat's colors, by priority (256-color terminal codes; none for verbose).
int colorOf(int priority) {
    switch (priority) {
        case ANDROID_LOG_DEBUG:
            return 75;
        case ANDROID_LOG_INFO:
            return 40;
        case ANDROID_LOG_WARN:
            return 166;
        case ANDROID_LOG_ERROR:
        case ANDROID_LOG_FATAL:
            return 196;
        default:
            return 0;
    }
}

}  // namespace

std::string formatLogLine(int priority, const char* tag, const char* message,
                          const LogStyle& style) {
    using Layout = LogStyle::Layout;
    const int pid = static_cast<int>(getpid());
    const int tid = static_cast<int>(syscall(SYS_gettid));
    const char letter = priorityLetter(priority);
    std::string name = tag != nullptr ? tag : "";
    const std::string text = message != nullptr ? message : "";
    // logcat pads the tag to 8 columns where more follows it on the line.
    std::string padded = name;
    if (padded.size() < 8) padded.resize(8, ' ');
    char head[64];
    std::string line;
    switch (style.layout) {
        case Layout::ThreadTime:
            std::snprintf(head, sizeof(head), " %5d %5d %c ", pid, tid, letter);
            line = formatTimestamp(std::chrono::system_clock::now()) + head + padded + ": " + text;
            break;
        case Layout::Brief:
        case Layout::Time:
            std::snprintf(head, sizeof(head), "(%5d): ", pid);
            line = std::string(1, letter) + "/" + padded + head + text;
            if (style.layout == Layout::Time) {
                line = formatTimestamp(std::chrono::system_clock::now()) + " " + line;
            }
            break;
        case Layout::Tag:
            line = std::string(1, letter) + "/" + padded + ": " + text;
            break;
        case Layout::Process:
            std::snprintf(head, sizeof(head), "%c(%5d) ", letter, pid);
            line = head + text + "  (" + name + ")";
            break;
        case Layout::Thread:
            std::snprintf(head, sizeof(head), "%c(%5d:%5d) ", letter, pid, tid);
            line = head + text;
            break;
        case Layout::Raw:
            line = text;
            break;
        case Layout::Long:
            std::snprintf(head, sizeof(head), " %5d:%5d %c/", pid, tid, letter);
            line = "[ " + formatTimestamp(std::chrono::system_clock::now()) + head + name +
                   " ]\n" + text + "\n";
            break;
    }
    const int color = style.color ? colorOf(priority) : 0;
    if (color == 0) return line;
    return "\033[38;5;" + std::to_string(color) + "m" + line + "\033[0m";
}

std::string formatLogLine(int priority, const char* tag, const char* message) {
    return formatLogLine(priority, tag, message, LogStyle());
}

}  // namespace zubo::tools
