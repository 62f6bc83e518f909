/*
 * Hands out lines from a buffer that one read at a time refills while it holds no newline. pending
 * keeps what follows a line for the next call, and ended turns the remainder into the last line.
 */
#include "SessionInput.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zubo::client {

SessionInput::Next SessionInput::next(std::string* line, std::string* error) {
    for (size_t searched = 0;;) {
        size_t end = pending.find('\n', searched);
        if (end != std::string::npos) {
            // Nothing is taken from pending, so a further call gives TooLong again.
            if (end > kMaxLine) return Next::TooLong;
            line->assign(pending, 0, end);
            pending.erase(0, end + 1);
            return Next::Line;
        }
        // The next search starts where this one stopped, so a long line is not scanned anew after
        // each read.
        searched = pending.size();
        if (pending.size() > kMaxLine) return Next::TooLong;
        if (ended) {
            if (pending.empty()) return Next::End;
            line->swap(pending);
            // The swap left the caller's old string here.
            pending.clear();
            return Next::Line;
        }
        // One read at a time, so that a line typed on a terminal is handled once it is typed.
        char buffer[64 * 1024];
        ssize_t n = read(fd, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *error = std::strerror(errno);
            return Next::Failed;
        }
        if (n == 0) ended = true;
        pending.append(buffer, static_cast<size_t>(n > 0 ? n : 0));
    }
}

}  // namespace zubo::client
