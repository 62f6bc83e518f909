#include "ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace zubo::tools::testing {
namespace {

// Splits at whitespace with no quoting: "run -a x" gives three words, and a path with a blank in
// it would be torn apart.
std::vector<std::string> emulatorPrefix() {
    std::vector<std::string> words;
    const char* value = std::getenv("ZUBO_TEST_EMULATOR");
    if (value == nullptr) return words;
    std::istringstream in(value);
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// Follows the shell's convention: exit code 3 stays 3, and death by SIGKILL, signal 9, becomes
// 137. A child that itself exits with 137 looks the same.
int decode(int waitStatus) {
    if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
    if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
    return -1;
}

}  // namespace

std::unique_ptr<ChildProcess> ChildProcess::start(const std::vector<std::string>& argv,
                                                  const std::string& stdoutPath,
                                                  const std::string& stderrPath,
                                                  const ChildOptions& options) {
    std::vector<std::string> words;
    if (options.emulated) words = emulatorPrefix();
    words.insert(words.end(), argv.begin(), argv.end());
    std::vector<char*> args;
    for (std::string& word : words) args.push_back(word.data());
    args.push_back(nullptr);

    int fds[2] = {-1, -1};
    if (options.pipeStdin && pipe2(fds, O_CLOEXEC) != 0) return nullptr;
    int terminal = -1;
    std::string terminalPath;
    if (options.terminalStderr || options.terminalStdin) {
        terminal = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0) return nullptr;
        terminalPath = ptsname(terminal);
        fcntl(terminal, F_SETFL, fcntl(terminal, F_GETFL) | O_NONBLOCK);
    }
    pid_t child = fork();
    if (child < 0) return nullptr;
    if (child == 0) {
        // Only async-signal-safe calls from here on. Started as a shell starts a command in the
        // foreground, whatever the test process inherited: a test run from a script's
        // background job has Ctrl-C ignored, which a child would otherwise keep.
        for (int number = 1; number < NSIG; ++number) ::signal(number, SIG_DFL);
        if (options.interruptIgnored) ::signal(SIGINT, SIG_IGN);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        if (options.ownProcessGroup) setpgid(0, 0);
        if (!options.directory.empty() && chdir(options.directory.c_str()) != 0) _exit(127);
        int in = options.pipeStdin       ? fds[0]
                 : options.terminalStdin ? open(terminalPath.c_str(), O_RDWR | O_NOCTTY)
                                         : open(options.stdinPath.c_str(), O_RDONLY);
        int out = options.stdoutFd >= 0 ? options.stdoutFd
                                        : open(stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = options.terminalStderr
                          ? open(terminalPath.c_str(), O_RDWR | O_NOCTTY)
                          : open(stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0) _exit(127);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        if (options.closedStdout) close(1);
        execvp(args[0], args.data());
        _exit(127);
    }
    if (options.pipeStdin) close(fds[0]);
    return std::unique_ptr<ChildProcess>(new ChildProcess(child, options.pipeStdin ? fds[1] : -1,
                                                          terminal, options.terminalStdin,
                                                          options.ownProcessGroup));
}

// The group is killed even if the child has already been reaped, since its descendants can outlive
// it. SIGKILL cannot be caught and also ends a stopped process, so the blocking wait finishes and
// leaves no zombie.
ChildProcess::~ChildProcess() {
    closeStdin();
    if (terminalFd >= 0) close(terminalFd);
    if (ownGroup) kill(-child, SIGKILL);
    if (!status) {
        kill(child, SIGKILL);
        int waitStatus = 0;
        while (waitpid(child, &waitStatus, 0) < 0 && errno == EINTR) {
        }
    }
}

namespace {

// A write may take only part of the text: if 4 of 10 bytes go out, the next round sends the other
// 6. EAGAIN comes from the non-blocking terminal when it is full; that wait has no time limit.
bool writeAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

bool ChildProcess::writeLine(const std::string& line) {
    if (typed && terminalFd >= 0) return writeAll(terminalFd, line + "\n");
    return stdinFd >= 0 && writeAll(stdinFd, line + "\n");
}

// A terminal takes this character as end of input only at the start of a line, which holds because
// writeLine ends each line with a newline. The terminal stays open for terminalText. Resetting
// typed and stdinFd makes a second call, such as the destructor's, do nothing.
void ChildProcess::closeStdin() {
    if (typed && terminalFd >= 0) {
        writeAll(terminalFd, "\x04");  // the terminal's end of input
        typed = false;
    }
    if (stdinFd >= 0) close(stdinFd);
    stdinFd = -1;
}

void ChildProcess::signal(int number) {
    if (!status) kill(child, number);
}

// Returns true only once the kernel reports the child as stopped. If the child ended first, the
// poll consumes its exit status, so it is stored for waitExit; polling then ends and the final
// check turns the result into false.
bool ChildProcess::stop(std::chrono::milliseconds timeout) {
    if (status || kill(child, SIGSTOP) != 0) return false;
    return eventually(
            [&] {
                int waitStatus = 0;
                if (waitpid(child, &waitStatus, WNOHANG | WUNTRACED) != child) return false;
                if (WIFSTOPPED(waitStatus)) return true;
                status = decode(waitStatus);
                return true;
            },
            timeout) &&
           !status;
}

// Has no status check, so it still reaches descendants after the child is gone. It needs a child
// started with ownProcessGroup.
void ChildProcess::signalGroup(int number) {
    kill(-child, number);
}

// Returns everything seen since the start, not just the new part. The loop ends when nothing is
// waiting or the terminal can no longer be read.
std::string ChildProcess::terminalText() {
    char buffer[4096];
    for (;;) {
        ssize_t n = terminalFd >= 0 ? read(terminalFd, buffer, sizeof(buffer)) : -1;
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        terminalSeen.append(buffer, static_cast<size_t>(n));
    }
    return terminalSeen;
}

// Polls before checking the deadline, so a zero timeout still looks once. The result is empty
// while the child runs, and later calls return the stored status.
std::optional<int> ChildProcess::waitExit(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!status) {
        int waitStatus = 0;
        pid_t done = waitpid(child, &waitStatus, WNOHANG);
        if (done == child) {
            status = decode(waitStatus);
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return status;
}

std::vector<pid_t> runningInGroup(pid_t group) {
    std::vector<pid_t> pids;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        // "pid (comm) state ppid pgrp ...": the command may hold blanks and parentheses.
        std::string stat = readText(entry.path().string() + "/stat");
        // For "12 (a) b) S 1 12" the last parenthesis leaves "S 1 12": state, parent, group. A
        // process that vanished after the listing reads as empty text and is skipped. Zombies are
        // left out below because they no longer run.
        size_t end = stat.rfind(')');
        if (end == std::string::npos) continue;
        std::istringstream fields(stat.substr(end + 1));
        char state = 0;
        pid_t parent = 0;
        pid_t processGroup = 0;
        if (fields >> state >> parent >> processGroup && processGroup == group && state != 'Z') {
            pids.push_back(static_cast<pid_t>(std::stol(name)));
        }
    }
    return pids;
}

// A missing file reads as empty text, so waiting can begin before the child has created its
// output.
std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool waitForText(const std::string& path, const std::string& text,
                 std::chrono::milliseconds timeout) {
    return waitForCount(path, text, 1, timeout);
}

// The condition is tried at least once, whatever the timeout, and the return can come later than
// the deadline by one sleep and one check.
bool eventually(const std::function<bool()>& ready, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (ready()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Rereads the whole file on each try and accepts more than count, since several matches may arrive
// between two tries.
bool waitForCount(const std::string& path, const std::string& text, size_t count,
                  std::chrono::milliseconds timeout) {
    return eventually([&] { return countOf(readText(path), text) >= count; }, timeout);
}

// Matches do not overlap: "aa" in "aaaa" counts 2. The text must not be empty, because the search
// advances by its length.
size_t countOf(const std::string& haystack, const std::string& text) {
    size_t count = 0;
    for (size_t at = haystack.find(text); at != std::string::npos;
         at = haystack.find(text, at + text.size())) {
        ++count;
    }
    return count;
}

}  // namespace zubo::tools::testing
