// The formats Android log lines are printed in, those of logcat's -v: threadtime (the default,
// and the one the tests print) and the others, with the color modifier.
//
//   threadtime  12-22 20:07:52.123 19344 19345 E RQS-CamProConn: submit to kmx aidl failed 0x55b3
//   brief       E/RQS-CamProConn(19344): submit to kmx aidl failed 0x55b3
//   time        12-22 20:07:52.123 E/RQS-CamProConn(19344): submit to kmx aidl failed 0x55b3
//   tag         E/RQS-CamProConn: submit to kmx aidl failed 0x55b3
//   process     E(19344) submit to kmx aidl failed 0x55b3  (RQS-CamProConn)
//   thread      E(19344:19345) submit to kmx aidl failed 0x55b3
//   raw         submit to kmx aidl failed 0x55b3
//   long        [ 12-22 20:07:52.123 19344:19345 E/RQS-CamProConn ]
//               submit to kmx aidl failed 0x55b3
//               (and an empty line)
#pragma once

#include <chrono>
#include <string>

namespace zubo::tools {

struct LogStyle {
    enum class Layout { ThreadTime, Brief, Time, Tag, Process, Thread, Raw, Long };
    Layout layout = Layout::ThreadTime;
    bool color = false;  // each line in its priority's color, as logcat's "color"
};

// What -v takes, for both tools' --help and their refusals.
constexpr const char* kLogFormats =
        "brief, long, process, raw, tag, thread, threadtime (the default) or time, and the "
        "modifier color";

// Applies one -v word (a format or the modifier) to *style; false with the reason in *error.
bool applyLogFormat(const std::string& word, LogStyle* style, std::string* error);

// A line logged now, on the calling thread, in the style (without the final newline).
std::string formatLogLine(int priority, const char* tag, const char* message,
                          const LogStyle& style);
// The same in threadtime.
std::string formatLogLine(int priority, const char* tag, const char* message);

// "12-22 20:07:52.123", local time, as a log line starts.
std::string formatTimestamp(std::chrono::system_clock::time_point when);

// 'V', 'D', 'I', 'W', 'E', 'F', or '?' for anything else.
char priorityLetter(int priority);

}  // namespace zubo::tools
