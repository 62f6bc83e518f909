// Which Android log lines to show, by tag and priority, written as ANDROID_LOG_TAGS and logcat's
// filters are: "TAG:P" pairs separated by blanks or commas, "*" for every other tag, P one of
// V D I W E F S (S: silent), and a bare "TAG" for "TAG:V". "RQS-CamProConn:D binder_ndk:W *:S"
// (or "RQS-CamProConn:D,binder_ndk:W,*:S") shows the library's debug lines and up, the
// stand-in's warnings and up, and nothing else.
#pragma once

#include <map>
#include <string>

namespace zubo::tools {

class LogFilter {
  public:
    // Every tag not named later is shown from `fallback` up (an android_LogPriority).
    explicit LogFilter(int fallback);

    // Applies filters on top of what is set: later pairs win. On a bad one returns false, says
    // why in *error and changes nothing.
    bool apply(const std::string& filters, std::string* error);

    // Applies $ANDROID_LOG_TAGS when it is set (the error then starts "ANDROID_LOG_TAGS: ").
    bool applyEnvironment(std::string* error);

    bool shows(const char* tag, int priority) const;

    // The lowest priority any tag is shown at (for liblog's minimum priority).
    int lowestShown() const;

  private:
    int fallback;
    std::map<std::string, int> byTag;
};

}  // namespace zubo::tools
