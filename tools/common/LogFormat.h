// One format for every Android log line the tools and the tests print, the one of
// "logcat -v threadtime": date, time, pid, tid, priority letter, tag, message.
//
//   12-22 20:07:52.123 19344 19345 E RQS-CamProConn: submit to kmx aidl failed 0x55b343113910
#pragma once

#include <chrono>
#include <string>

namespace zubo::tools {

// A line logged now, on the calling thread.
std::string formatLogLine(int priority, const char* tag, const char* message);

// "12-22 20:07:52.123", local time, as a log line starts.
std::string formatTimestamp(std::chrono::system_clock::time_point when);

// 'V', 'D', 'I', 'W', 'E', 'F', or '?' for anything else.
char priorityLetter(int priority);

}  // namespace zubo::tools
