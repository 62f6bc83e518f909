// A tool run as a child process for end-to-end tests: stdout and stderr go to files, stdin can
// be a pipe. Started with fork + exec from the single-threaded test process, behind the
// emulator prefix of $ZUBO_TEST_EMULATOR (qemu-aarch64 in the cross build, else empty), with
// every signal at its default and none blocked, as a shell starts a command.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zubo::tools::testing {

struct ChildOptions {
    bool pipeStdin = false;         // else stdinPath, opened for reading
    bool terminalStderr = false;    // stderr is a pseudo-terminal, read with terminalText()
    bool terminalStdin = false;     // stdin is that pseudo-terminal, typed on with writeLine()
    bool ownProcessGroup = false;   // so that signalGroup() reaches what it starts, as Ctrl-C does
    bool emulated = true;           // behind $ZUBO_TEST_EMULATOR (false for scripts)
    bool interruptIgnored = false;  // Ctrl-C ignored, as a script starts a background command
    std::string directory;          // the child's working folder (empty: the test's)
    std::string stdinPath = "/dev/null";
    // stdout: this descriptor (the write end of a pipe, say) instead of the file; or closed.
    int stdoutFd = -1;
    bool closedStdout = false;
};

class ChildProcess {
  public:
    // Exits with 127 when the program cannot be executed.
    static std::unique_ptr<ChildProcess> start(const std::vector<std::string>& argv,
                                               const std::string& stdoutPath,
                                               const std::string& stderrPath,
                                               const ChildOptions& options);
    // Kills and reaps the child if it is still running (and, for ownProcessGroup, whatever is
    // left of its group).
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // To the stdin pipe, or typed on the terminal.
    bool writeLine(const std::string& line);
    // Closes the pipe, or types the end of input (Ctrl-D) on the terminal.
    void closeStdin();
    void signal(int number);
    // SIGSTOP, then waits until every thread of the child has stopped: only one thread takes
    // the signal at once, and the others run on until it stops them (tens of milliseconds on a
    // loaded machine). False if the child ended or did not stop within `timeout`.
    bool stop(std::chrono::milliseconds timeout);
    // To its whole process group (ownProcessGroup only).
    void signalGroup(int number);

    // What the child wrote to its terminal so far (terminalStderr only).
    std::string terminalText();

    // The exit status (128 + signal number when killed), or nothing if it is still running
    // after `timeout`.
    std::optional<int> waitExit(std::chrono::milliseconds timeout);

    pid_t pid() const {
        return child;
    }

  private:
    ChildProcess(pid_t child, int stdinFd, int terminalFd, bool typed, bool ownGroup)
        : child(child), stdinFd(stdinFd), terminalFd(terminalFd), typed(typed), ownGroup(ownGroup) {
    }

    pid_t child;
    int stdinFd;
    int terminalFd;  // the pseudo-terminal's controlling side, or -1
    bool typed;      // stdin is the terminal
    bool ownGroup;
    std::string terminalSeen;
    std::optional<int> status;
};

// The processes of a process group that still run (a zombie has ended: it only waits to be
// reaped).
std::vector<pid_t> runningInGroup(pid_t group);

// Reads a whole file ("" if it cannot be read).
std::string readText(const std::string& path);

// Polls `ready` until it holds, at most `timeout`; returns whether it did.
bool eventually(const std::function<bool()>& ready, std::chrono::milliseconds timeout);

// Waits until the file holds `text`, at most `timeout`.
bool waitForText(const std::string& path, const std::string& text,
                 std::chrono::milliseconds timeout);

// Waits until the file holds `text` at least `count` times, at most `timeout`.
bool waitForCount(const std::string& path, const std::string& text, size_t count,
                  std::chrono::milliseconds timeout);

// How often `text` occurs in `haystack`.
size_t countOf(const std::string& haystack, const std::string& text);

}  // namespace zubo::tools::testing
