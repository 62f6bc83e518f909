#include "LinePrinter.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zubo::tools {
namespace {

// All of bytes to fd, through short writes, interruptions and a descriptor left non-blocking
// by whoever started us. 0, or the errno of the write that failed.
int writeFully(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            struct pollfd writable = {fd, POLLOUT, 0};
            poll(&writable, 1, -1);
            continue;
        }
        if (n <= 0) return n < 0 ? errno : EIO;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return 0;
}

void writeErr(const std::string& bytes) {
    // Nothing is left to tell of a stderr that cannot be written.
    (void)writeFully(STDERR_FILENO, bytes.data(), bytes.size());
}

}  // namespace

LinePrinter& LinePrinter::instance() {
    // Never destroyed: binder threads may still print while the process exits.
    static auto* printer = new LinePrinter;
    return *printer;
}

void LinePrinter::start(std::string name, void (*atExit)()) {
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // open() takes the lowest free number, which is fd itself: 0, 1 and 2 are taken in order.
        int placeholder = open("/dev/null", fd == STDERR_FILENO ? O_WRONLY : O_RDONLY);
        if (placeholder >= 0 && placeholder != fd) {
            dup2(placeholder, fd);
            close(placeholder);
        }
    }
    std::lock_guard<std::recursive_mutex> guard(lock);
    program = std::move(name);
    beforeExit = atExit;
}

void LinePrinter::outputLostLocked(int error) {
    if (error != EPIPE) {
        writeErr(program + ": cannot write to stdout: " + std::strerror(error) + "\n");
    }
    if (beforeExit != nullptr) beforeExit();
    if (error == EPIPE) {
        // Ended by the signal, as a command that did not ignore it would have been.
        signal(SIGPIPE, SIG_DFL);
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_UNBLOCK, &pipe, nullptr);
        raise(SIGPIPE);
    }
    _exit(1);
}

void LinePrinter::writeOutLocked(const std::string& bytes) {
    if (int error = writeFully(STDOUT_FILENO, bytes.data(), bytes.size()); error != 0) {
        outputLostLocked(error);
    }
}

void LinePrinter::clearStatusLocked() {
    if (!statusShown) return;
    writeErr("\r\033[K");
    statusShown = false;
}

void LinePrinter::out(const std::string& line) {
    std::lock_guard<std::recursive_mutex> guard(lock);
    clearStatusLocked();
    writeOutLocked(line + "\n");
}

void LinePrinter::text(const std::string& text) {
    std::lock_guard<std::recursive_mutex> guard(lock);
    clearStatusLocked();
    writeOutLocked(text);
}

void LinePrinter::err(const std::string& line) {
    std::lock_guard<std::recursive_mutex> guard(lock);
    clearStatusLocked();
    writeErr(line + "\n");
}

void LinePrinter::prompt(const std::string& text) {
    std::lock_guard<std::recursive_mutex> guard(lock);
    clearStatusLocked();
    writeErr(text);
}

void LinePrinter::status(const std::string& text) {
    std::lock_guard<std::recursive_mutex> guard(lock);
    clearStatusLocked();
    if (text.empty()) return;
    writeErr(text);
    statusShown = true;
}

}  // namespace zubo::tools
