// Captures every line written through Android's liblog in this process, so tests can assert the
// exact lines a component logs and their order.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zubo::testing {

struct LogLine {
    int priority;  // android_LogPriority
    std::string tag;
    std::string message;  // already formatted by liblog

    bool operator==(const LogLine& other) const {
        return priority == other.priority && tag == other.tag && message == other.message;
    }
};

// While an instance lives, liblog hands every line of the process (any thread, any priority,
// verbose included) to it instead of stderr. One instance at a time; creating a second while
// one lives is a test bug: it prints why and aborts.
//
// Set ZUBO_LOG_ECHO=1 in the environment to also copy captured lines to stderr, or set it to a
// filter in ANDROID_LOG_TAGS' syntax to copy only the lines it shows.
class LogCapture {
  public:
    using Predicate = std::function<bool(const LogLine&)>;

    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Every line captured so far (and not cleared or taken), in the order liblog delivered them.
    std::vector<LogLine> lines() const;
    // The lines with this tag.
    std::vector<LogLine> lines(const std::string& tag) const;
    // Just the messages of the lines with this tag, handy for exact-sequence matchers.
    std::vector<std::string> messages(const std::string& tag) const;
    // Returns every line and forgets them.
    std::vector<LogLine> take();
    void clear();

    // Waits until a held line satisfies `predicate` (one already held counts) or `timeout`
    // passes; returns the first matching line, or nothing on timeout.
    std::optional<LogLine> waitFor(const Predicate& predicate,
                                   std::chrono::milliseconds timeout) const;
    // Waits for a line with `tag` whose message contains `text`.
    std::optional<LogLine> waitForMessage(const std::string& tag, const std::string& text,
                                          std::chrono::milliseconds timeout) const;

    // Called by the process-wide liblog hook.
    void append(LogLine line);

  private:
    std::optional<LogLine> findLocked(const Predicate& predicate) const;

    mutable std::mutex lock;
    mutable std::condition_variable changed;
    std::vector<LogLine> held;
    int previousMinimumPriority;
};

}  // namespace zubo::testing
