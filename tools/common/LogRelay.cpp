#include "LogRelay.h"

#include <android/log.h>

#include <atomic>

#include "LinePrinter.h"
#include "LogFormat.h"

namespace zubo::tools {
namespace {

std::atomic<const LogFilter*> installed{nullptr};
thread_local LogRelay::ThreadErrors* collecting = nullptr;

}  // namespace

void LogRelay::relay(int priority, const char* tag, const char* message) {
    const LogFilter* filter = installed.load();
    bool print = filter != nullptr && filter->shows(tag, priority);
    ThreadErrors* errors = collecting;
    if (errors != nullptr && priority >= ANDROID_LOG_ERROR) {
        errors->held.push_back(
                LoggedLine{priority, tag != nullptr ? tag : "", message != nullptr ? message : ""});
        print = print && errors->print;
    }
    if (print) LinePrinter::instance().err(formatLogLine(priority, tag, message));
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

void LogRelay::install(const LogFilter& filter) {
    installed.store(new LogFilter(filter));  // never freed: binder threads log until the end
    __android_log_set_logger(hook);
    // Error lines always reach the hook, shown or not, so that a thread can collect them.
    int lowest = filter.lowestShown();
    __android_log_set_minimum_priority(lowest < ANDROID_LOG_ERROR ? lowest : ANDROID_LOG_ERROR);
}

bool LogRelay::installFromCommandLine(const std::string& verbose, const std::string& filters,
                                      std::string* error) {
    LogFilter filter(ANDROID_LOG_ERROR);
    if (!filter.applyEnvironment(error) || !filter.apply(verbose, error)) return false;
    if (!filter.apply(filters, error)) {
        *error = "--log: " + *error;
        return false;
    }
    install(filter);
    return true;
}

LogRelay::ThreadErrors::ThreadErrors(bool print) : outer(collecting), print(print) {
    collecting = this;
}

LogRelay::ThreadErrors::~ThreadErrors() {
    collecting = outer;
}

}  // namespace zubo::tools
