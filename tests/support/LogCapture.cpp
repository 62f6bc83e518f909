#include "LogCapture.h"

#include <android/log.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "LogFilter.h"
#include "LogFormat.h"

namespace zubo::testing {
namespace {

// liblog's hook is a plain function pointer, so the active capture is process-wide. Binder
// threads may log while a test tears its capture down; the hook and the attach/detach below
// take the same mutex, so a line is either appended to a live capture or written to stderr.
std::mutex& activeLock() {
    static auto* m = new std::mutex;  // never destroyed: threads may log during exit
    return *m;
}
LogCapture* active = nullptr;

void deliver(int priority, const char* tag, const char* message) {
    active->append(LogLine{priority, tag != nullptr ? tag : "", message != nullptr ? message : ""});
}

#ifdef ZUBO_LIBLOG_LOGGER_DATA
// Debian's liblog: the line's metadata and its text arrive separately.
void captureHook(const struct __android_logger_data* data, const char* message) {
    std::lock_guard<std::mutex> guard(activeLock());
    if (active == nullptr) {
        __android_log_stderr_logger(data, message);
        return;
    }
    deliver(data->priority, data->tag, message);
}
#else
// The device's liblog: one struct carries the whole line.
void captureHook(const struct __android_log_message* line) {
    std::lock_guard<std::mutex> guard(activeLock());
    if (active == nullptr) {
        __android_log_stderr_logger(line);
        return;
    }
    deliver(line->priority, line->tag, line->message);
}
#endif

// ZUBO_LOG_ECHO: unset, empty or "0" echoes nothing, "1" every line, anything else is a filter
// in ANDROID_LOG_TAGS' syntax ("RQS-CamProConn:D *:S").
const tools::LogFilter* echoFilter() {
    static const tools::LogFilter* filter = [] {
        const char* value = std::getenv("ZUBO_LOG_ECHO");
        if (value == nullptr || value[0] == '\0' || std::strcmp(value, "0") == 0) {
            return static_cast<tools::LogFilter*>(nullptr);
        }
        auto* made = new tools::LogFilter(ANDROID_LOG_VERBOSE);  // never freed: read at exit
        std::string error;
        if (std::strcmp(value, "1") != 0 && !made->apply(value, &error)) {
            std::fprintf(stderr, "LogCapture: ZUBO_LOG_ECHO: %s; echoing every line\n",
                         error.c_str());
        }
        return static_cast<tools::LogFilter*>(made);
    }();
    return filter;
}

}  // namespace

LogCapture::LogCapture() {
    {
        std::lock_guard<std::mutex> guard(activeLock());
        if (active != nullptr) {
            std::fprintf(stderr, "LogCapture: a second capture was created while one is live\n");
            std::abort();
        }
        active = this;
    }
    __android_log_set_logger(captureHook);
    previousMinimumPriority = __android_log_set_minimum_priority(ANDROID_LOG_VERBOSE);
}

LogCapture::~LogCapture() {
    __android_log_set_minimum_priority(previousMinimumPriority);
    std::lock_guard<std::mutex> guard(activeLock());
    // The hook stays installed: it forwards to stderr while no capture is live, and swapping it
    // back races with threads that are in the middle of logging.
    active = nullptr;
}

void LogCapture::append(LogLine line) {
    const tools::LogFilter* echo = echoFilter();
    if (echo != nullptr && echo->shows(line.tag.c_str(), line.priority)) {
        std::string text =
                tools::formatLogLine(line.priority, line.tag.c_str(), line.message.c_str()) + "\n";
        std::fputs(text.c_str(), stderr);
    }
    {
        std::lock_guard<std::mutex> guard(lock);
        held.push_back(std::move(line));
    }
    changed.notify_all();
}

std::vector<LogLine> LogCapture::lines() const {
    std::lock_guard<std::mutex> guard(lock);
    return held;
}

std::vector<LogLine> LogCapture::lines(const std::string& tag) const {
    std::lock_guard<std::mutex> guard(lock);
    std::vector<LogLine> out;
    for (const LogLine& line : held) {
        if (line.tag == tag) out.push_back(line);
    }
    return out;
}

std::vector<std::string> LogCapture::messages(const std::string& tag) const {
    std::vector<std::string> out;
    for (LogLine& line : lines(tag)) out.push_back(std::move(line.message));
    return out;
}

std::vector<LogLine> LogCapture::take() {
    std::lock_guard<std::mutex> guard(lock);
    std::vector<LogLine> out;
    out.swap(held);
    return out;
}

void LogCapture::clear() {
    std::lock_guard<std::mutex> guard(lock);
    held.clear();
}

std::optional<LogLine> LogCapture::findLocked(const Predicate& predicate) const {
    for (const LogLine& line : held) {
        if (predicate(line)) return line;
    }
    return std::nullopt;
}

std::optional<LogLine> LogCapture::waitFor(const Predicate& predicate,
                                           std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock<std::mutex> guard(lock);
    while (true) {
        if (auto found = findLocked(predicate)) return found;
        if (changed.wait_until(guard, deadline) == std::cv_status::timeout) {
            return findLocked(predicate);
        }
    }
}

std::optional<LogLine> LogCapture::waitForMessage(const std::string& tag, const std::string& text,
                                                  std::chrono::milliseconds timeout) const {
    return waitFor(
            [&](const LogLine& line) {
                return line.tag == tag && line.message.find(text) != std::string::npos;
            },
            timeout);
}

}  // namespace zubo::testing
