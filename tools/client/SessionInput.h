// The lines a session reads from its input, one at a time. A line is at most kMaxLine bytes: no
// command needs more (a payload in hex fits well within it), and input that is no script, such
// as /dev/zero, would otherwise grow one line without end. A read that fails (stdin a folder,
// say) is told apart from the end of the input.
#pragma once

#include <cstddef>
#include <string>

namespace zubo::client {

class SessionInput {
  public:
    static constexpr size_t kMaxLine = 4 * 1024 * 1024;

    enum class Next { Line, End, TooLong, Failed };

    explicit SessionInput(int fd) : fd(fd) {
    }

    // The next line, without its '\n' (a last line without one counts). Failed: *error is
    // strerror of the read.
    Next next(std::string* line, std::string* error);

  private:
    const int fd;
    std::string pending;  // read, not yet handed out
    bool ended = false;
};

}  // namespace zubo::client
