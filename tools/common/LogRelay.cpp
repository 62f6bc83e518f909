#include "LogRelay.h"

#include <android/log.h>

#include <atomic>

#include "LinePrinter.h"
#include "LogFormat.h"

namespace zubo::tools {
namespace {

// What a tool's command line chose: which lines, and in which format.
struct Choice {
    LogFilter filter;
    LogStyle style;
};
std::atomic<const Choice*> installed{nullptr};
thread_local LogRelay::ThreadErrors* collecting = nullptr;

}  // namespace

void LogRelay::relay(int priority, const char* tag, const char* message) {
    const Choice* choice = installed.load();
    bool print = choice != nullptr && choice->filter.shows(tag, priority);
    ThreadErrors* errors = collecting;
    if (errors != nullptr && priority >= ANDROID_LOG_ERROR) {
        errors->held.push_back(
                LoggedLine{priority, tag != nullptr ? tag : "", message != nullptr ? message : ""});
        print = print && errors->print;
    }
    if (print) LinePrinter::instance().err(formatLogLine(priority, tag, message, choice->style));
}

namespace {

// Debian's liblog has the first form of the logger hook; the NDK's (API 30) has the second.
#ifdef ZUBO_LIBLOG_LOGGER_DATA
void hook(const struct __android_logger_data* data, const char* message) {
    LogRelay::relay(data->priority, data->tag, message);
}
#else
void hook(const struct __android_log_message* message) {
    LogRelay::relay(message->priority, message->tag, message->message);
}
#endif

}  // namespace

std::string LogRelay::verboseFilters(int count, const std::string& tag) {
    if (count <= 0) return "";
    return count == 1 ? tag + ":V" : "*:V";
}

void LogRelay::install(const LogFilter& filter, const LogStyle& style) {
    installed.store(new Choice{filter, style});  // never freed: binder threads log until the end
    __android_log_set_logger(hook);
    // Error lines always reach the hook, shown or not, so that a thread can collect them.
    int lowest = filter.lowestShown();
    __android_log_set_minimum_priority(lowest < ANDROID_LOG_ERROR ? lowest : ANDROID_LOG_ERROR);
}

bool LogRelay::installFromCommandLine(const std::string& verbose, const std::string& filters,
                                      const std::vector<std::string>& formats,
                                      std::string* error) {
    LogFilter filter(ANDROID_LOG_ERROR);
    if (!filter.applyEnvironment(error) || !filter.apply(verbose, error)) return false;
    if (!filter.apply(filters, error)) {
        *error = "--log: " + *error;
        return false;
    }
    LogStyle style;
    for (const std::string& format : formats) {
        if (!applyLogFormat(format, &style, error)) {
            *error = "-v: " + *error;
            return false;
        }
    }
    install(filter, style);
    return true;
}

LogRelay::ThreadErrors::ThreadErrors(bool print) : outer(collecting), print(print) {
    collecting = this;
}

LogRelay::ThreadErrors::~ThreadErrors() {
    collecting = outer;
}

}  // namespace zubo::tools
