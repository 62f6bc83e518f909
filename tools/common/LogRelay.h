// Where the Android log lines of a tool's process go: the filter's choice of them is printed on
// stderr in the one format of LogFormat.h, from whatever thread logs them. A thread may also
// collect the error lines it logs itself while a call runs: a submission has no result of its
// own, and an error line during the call is how a host learns that the request did not get
// through.
#pragma once

#include <string>
#include <vector>

#include "LogFilter.h"
#include "LogFormat.h"

namespace zubo::tools {

struct LoggedLine {
    int priority;
    std::string tag;
    std::string message;
};

class LogRelay {
  public:
    // What --log takes, for both tools' --help.
    static constexpr const char* kOptionHelp =
            "Which log lines to show on stderr, as ANDROID_LOG_TAGS and logcat take them: TAG:P "
            "pairs separated by blanks or commas, * for every other tag, P in V D I W E F S, TAG "
            "alone for TAG:V (default *:E)";

    // What -v takes, for both tools' --help.
    static std::string formatHelp() {
        return std::string("Print log lines in this format, as logcat's -v does: ") + kLogFormats +
               " (repeatable: -v brief -v color)";
    }
    // What --verbose takes, for both tools' --help, after what once shows.
    static constexpr const char* kVerboseHelp = " (twice: every tag's) as well as every error line";

    // The filters --verbose stands for (`tag` at every priority), given twice (every tag); ""
    // for none.
    static std::string verboseFilters(int count, const std::string& tag);

    // Once, before any thread but the main one logs. The choice is kept for the life of the
    // process.
    static void install(const LogFilter& filter, const LogStyle& style = LogStyle());

    // Installs what a tool's command line asks for: error lines of every tag, then
    // $ANDROID_LOG_TAGS, then `verbose` (the filters --verbose stands for; may be empty), then
    // `filters` (--log), in the format the -v words (`formats`) make. On a bad filter or format
    // installs nothing and says why in *error.
    static bool installFromCommandLine(const std::string& verbose, const std::string& filters,
                                       const std::vector<std::string>& formats,
                                       std::string* error);

    // While it lives, collects the error-priority lines (any tag) logged on the thread that
    // made it; lines of other threads are never collected. An inner one collects alone until it
    // goes.
    class ThreadErrors {
      public:
        // print false: the lines collected are not printed as well (the caller words them).
        explicit ThreadErrors(bool print = true);
        ~ThreadErrors();
        ThreadErrors(const ThreadErrors&) = delete;
        ThreadErrors& operator=(const ThreadErrors&) = delete;

        const std::vector<LoggedLine>& lines() const {
            return held;
        }

      private:
        friend class LogRelay;
        ThreadErrors* outer;
        bool print;
        std::vector<LoggedLine> held;
    };

    // What liblog's hook calls for every line.
    static void relay(int priority, const char* tag, const char* message);
};

}  // namespace zubo::tools
