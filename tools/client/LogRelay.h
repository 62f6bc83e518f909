// Where the library's Android log lines go in the client. By default they are kept out of the
// way; -v prints the library's lines on stderr as they happen, -vv every tag's. Either way the
// client counts the library's error lines: a submission has no result of its own, and an error
// line during the call is how a host learns that the request did not get through.
#pragma once

#include <cstdint>

namespace zubo::client {

class LogRelay {
  public:
    enum class Level { Quiet, Library, All };

    static void install(Level level);

    // Error-priority lines under the library's tag since the process started.
    static uint64_t libraryErrors();
};

}  // namespace zubo::client
