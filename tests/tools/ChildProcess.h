// A tool run as a child process for end-to-end tests: stdout and stderr go to files, stdin can
// be a pipe. Started with fork + exec from the single-threaded test process, behind the
// emulator prefix of $ZUBO_TEST_EMULATOR (qemu-aarch64 in the cross build, else empty).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zubo::tools::testing {

class ChildProcess {
  public:
    // Exits with 127 when the program cannot be executed.
    static std::unique_ptr<ChildProcess> start(const std::vector<std::string>& argv,
                                               const std::string& stdoutPath,
                                               const std::string& stderrPath, bool pipeStdin);
    // Kills and reaps the child if it is still running.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool writeLine(const std::string& line);
    void closeStdin();
    void signal(int number);

    // The exit status (128 + signal number when killed), or nothing if it is still running
    // after `timeout`.
    std::optional<int> waitExit(std::chrono::milliseconds timeout);

    pid_t pid() const {
        return child;
    }

  private:
    ChildProcess(pid_t child, int stdinFd) : child(child), stdinFd(stdinFd) {
    }

    pid_t child;
    int stdinFd;
    std::optional<int> status;
};

// Reads a whole file ("" if it cannot be read).
std::string readText(const std::string& path);

// Waits until the file holds `text`, at most `timeout`.
bool waitForText(const std::string& path, const std::string& text,
                 std::chrono::milliseconds timeout);

// How often `text` occurs in `haystack`.
size_t countOf(const std::string& haystack, const std::string& text);

}  // namespace zubo::tools::testing
