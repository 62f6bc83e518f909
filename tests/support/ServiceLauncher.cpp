// The service launcher process and its client.
#include "ServiceLauncher.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

namespace zubo::testing {

namespace {

// Limit of one packet in both directions. The sender refuses more, and the receiver's buffer has
// this size, so a packet does not lose its tail to truncation.
constexpr size_t kMaxMessage = 64 * 1024;

// What a freshly executed test program finds in its environment: the service to run in place of
// its tests, the count of its arguments and each argument.
constexpr char kFreshService[] = "ZUBO_TEST_FRESH_SERVICE";
constexpr char kFreshArgCount[] = "ZUBO_TEST_FRESH_ARGS";
// One variable for each argument, so an argument may hold spaces or be empty: {"a b", ""} becomes
// ARG0 and ARG1 with a count of 2.
std::string freshArgVariable(size_t i) {
    return "ZUBO_TEST_FRESH_ARG" + std::to_string(i);
}

// The registry folder of the test program's first process, for the death tests it runs.
constexpr char kRunFolder[] = "ZUBO_TEST_RUN_FOLDER";

struct Registered {
    ServiceMain main;
    bool fresh;
};

// Built on first use, because services register during static initialisation, perhaps before this
// file's own globals exist, and never destroyed.
std::map<std::string, Registered>& services() {
    static auto* registered = new std::map<std::string, Registered>();
    return *registered;
}

std::string& registryFolder() {
    static std::string* folder = new std::string();
    return *folder;
}

// Messages are NUL-separated fields in one SOCK_SEQPACKET packet.
bool sendMessage(int fd, const std::vector<std::string>& fields) {
    // Each field ends with a NUL, so empty fields survive and a field itself must not contain one:
    // {"wait", "7"} is sent as 7 bytes.
    std::string packet;
    for (const std::string& field : fields) {
        packet += field;
        packet += '\0';
    }
    if (packet.size() > kMaxMessage) return false;
    ssize_t r;
    do {
        // MSG_NOSIGNAL turns a launcher that has gone into an EPIPE error here; without it SIGPIPE
        // would kill the test process.
        r = send(fd, packet.data(), packet.size(), MSG_NOSIGNAL);
    } while (r < 0 && errno == EINTR);
    return r == static_cast<ssize_t>(packet.size());
}

bool receiveMessage(int fd, std::vector<std::string>* fields) {
    std::vector<char> buffer(kMaxMessage);
    ssize_t r;
    do {
        r = recv(fd, buffer.data(), buffer.size(), 0);
    } while (r < 0 && errno == EINTR);
    // 0 means that the other end is closed, which is how the launcher learns that the test process
    // has gone.
    if (r <= 0) return false;
    fields->clear();
    std::string current;
    for (ssize_t i = 0; i < r; i++) {
        if (buffer[static_cast<size_t>(i)] == '\0') {
            fields->push_back(current);
            current.clear();
        } else {
            current += buffer[static_cast<size_t>(i)];
        }
    }
    return true;
}

// Exit status 3 stays 3 and death by SIGKILL becomes -9. Exit statuses lie in 0 to 255 and signal
// numbers are far below 1000, so -1000 stays free to mean failure.
int encodeStatus(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return -WTERMSIG(status);
    return -1000;
}

// Dies with its parent. A parent already gone when the request is made sends no signal, so look
// once after it: else a service forked just before a short run ends (a test listing) outlives
// the run and holds its output pipe open, and whoever reads that pipe waits forever.
void dieWithParent(pid_t parent) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(0);
}

// A test this run runs, so that a program given it as its only one gets as far as the global
// environment, which runs the fresh service.
std::string oneTestOfThisRun() {
    const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
    for (int i = 0; i < unit.total_test_suite_count(); i++) {
        const ::testing::TestSuite& suite = *unit.GetTestSuite(i);
        for (int j = 0; j < suite.total_test_count(); j++) {
            const ::testing::TestInfo& test = *suite.GetTestInfo(j);
            if (test.should_run()) return std::string(suite.name()) + "." + test.name();
        }
    }
    return "*";
}

// Replaces the forked child by the test program itself. The service's name and arguments travel in
// the environment, as the command line is read by GoogleTest; runFreshService picks them up on the
// other side. Failure ends the child with 127.
[[noreturn]] void executeFresh(const std::string& name, const std::vector<std::string>& args) {
    setenv(kFreshService, name.c_str(), 1);
    setenv(kFreshArgCount, std::to_string(args.size()).c_str(), 1);
    for (size_t i = 0; i < args.size(); i++)
        setenv(freshArgVariable(i).c_str(), args[i].c_str(), 1);
    std::vector<std::string> command;
    if (const char* emulator = std::getenv("ZUBO_TEST_EMULATOR")) {
        std::istringstream words(emulator);
        for (std::string word; words >> word;) command.push_back(word);
    }
    char self[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (length <= 0) {
        fprintf(stderr, "ServiceLauncher: readlink /proc/self/exe: %s\n", strerror(errno));
        _exit(127);
    }
    self[length] = '\0';
    command.push_back(self);
    command.push_back("--gtest_filter=" + oneTestOfThisRun());
    command.push_back("--gtest_brief=1");
    std::vector<char*> argv;
    // argv points into the strings of command, which must not change from here on.
    for (std::string& word : command) argv.push_back(word.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    fprintf(stderr, "ServiceLauncher: cannot execute %s: %s\n", argv[0], strerror(errno));
    _exit(127);
}

// In a freshly executed test program: runs the service its environment names, then exits.
[[noreturn]] void runFreshService(const std::string& name) {
    const size_t argc = std::strtoul(std::getenv(kFreshArgCount), nullptr, 10);
    std::vector<std::string> args;
    for (size_t i = 0; i < argc; i++) {
        const std::string variable = freshArgVariable(i);
        const char* value = std::getenv(variable.c_str());
        args.push_back(value != nullptr ? value : "");
        unsetenv(variable.c_str());
    }
    // Removed before the service's main runs, so that a program it starts does not take itself for
    // this service.
    unsetenv(kFreshService);
    unsetenv(kFreshArgCount);
    auto it = services().find(name);
    if (it == services().end()) {
        fprintf(stderr, "ServiceLauncher: no service registered as '%s'\n", name.c_str());
        _exit(127);
    }
    int status = it->second.main(args);
    // _exit skips the flushing of stdio that a normal exit does.
    fflush(stdout);
    fflush(stderr);
    _exit(status);
}

[[noreturn]] void runService(const std::vector<std::string>& message, pid_t launcher) {
    // message: "launch", name, argument count, arguments..., env entries...
    dieWithParent(launcher);
    const std::string& name = message[1];
    size_t argc = std::strtoul(message[2].c_str(), nullptr, 10);
    // runLauncher has checked the count against the message's size, so the range stays inside it.
    // For {"launch", "echo", "2", "a", "b", "K=V"} args is message[3] and message[4], and the
    // environment starts at 5.
    std::vector<std::string> args(message.begin() + 3, message.begin() + 3 + argc);
    for (size_t i = 3 + argc; i < message.size(); i++) {
        std::string entry = message[i];
        size_t eq = entry.find('=');
        if (eq == std::string::npos) continue;
        setenv(entry.substr(0, eq).c_str(), entry.substr(eq + 1).c_str(), 1);
    }
    auto it = services().find(name);
    if (it == services().end()) {
        fprintf(stderr, "ServiceLauncher: no service registered as '%s'\n", name.c_str());
        _exit(127);
    }
    if (it->second.fresh) executeFresh(name, args);
    int status = it->second.main(args);
    fflush(stdout);
    fflush(stderr);
    _exit(status);
}

// Answers requests one at a time, each with one reply, until the channel closes. A wait blocks
// this loop until that service ends. The set children holds the services that were forked and not
// yet reaped.
[[noreturn]] void runLauncher(int channel, pid_t testProcess) {
    dieWithParent(testProcess);
    std::set<pid_t> children;
    std::vector<std::string> message;
    while (receiveMessage(channel, &message)) {
        if (message.empty()) break;
        const std::string& command = message[0];
        // The size check has to come first: it keeps message[2] valid and the subtraction from
        // wrapping round.
        if (command == "launch" && message.size() >= 3 &&
            std::strtoul(message[2].c_str(), nullptr, 10) <= message.size() - 3) {
            // Read before the fork, as the child compares it with getppid() to see whether the
            // launcher is still there.
            pid_t self = getpid();
            pid_t pid = fork();
            if (pid == 0) {
                close(channel);
                runService(message, self);
            }
            if (pid > 0) children.insert(pid);
            sendMessage(channel, {std::to_string(pid)});
        } else if ((command == "kill" || command == "wait") && message.size() == 2) {
            pid_t pid = static_cast<pid_t>(std::strtol(message[1].c_str(), nullptr, 10));
            // Only unreaped children are signalled or waited for. A pid already reaped may have
            // been given to another process.
            if (children.count(pid) == 0) {
                sendMessage(channel, {"-1000"});
                continue;
            }
            // After SIGKILL the shared waitpid reaps the service; the reply is then normally -9,
            // which ServiceLauncher::kill() takes as success.
            if (command == "kill") ::kill(pid, SIGKILL);
            int status = 0;
            pid_t r;
            do {
                r = waitpid(pid, &status, 0);
            } while (r < 0 && errno == EINTR);
            children.erase(pid);
            sendMessage(channel, {std::to_string(r == pid ? encodeStatus(status) : -1000)});
        } else {
            sendMessage(channel, {"-1000"});
        }
    }
    // The test process is gone: so are its services.
    for (pid_t pid : children) ::kill(pid, SIGKILL);
    for (pid_t pid : children) waitpid(pid, nullptr, 0);
    _exit(0);
}

void removeFolder(const std::string& folder) {
    if (folder.empty()) return;
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    if (error) fprintf(stderr, "cannot remove %s: %s\n", folder.c_str(), error.message().c_str());
}

// The folder and those of the death tests it ran in processes of their own, which may have ended
// without tidying up (a death test is expected to die): "<folder>-XXXXXX" beside it.
void removeFolders(const std::string& folder) {
    if (folder.empty()) return;
    removeFolder(folder);
    const std::filesystem::path path(folder);
    // For /tmp/zubo-test-ab12CD the prefix is "zubo-test-ab12CD-": it fits
    // /tmp/zubo-test-ab12CD-Xy34Zw but not another run's folder.
    const std::string prefix = path.filename().string() + "-";
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(path.parent_path(), error)) {
        if (entry.path().filename().string().rfind(prefix, 0) == 0) removeFolder(entry.path());
    }
}

class LauncherEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        // A freshly executed program stops here: runFreshService does not return, so no second
        // launcher is forked and the inherited ZUBO_BINDER_DIR stays, which keeps the service in
        // the registry of the run that launched it.
        if (const char* fresh = std::getenv(kFreshService)) runFreshService(fresh);
        ServiceLauncher::start();
    }
    void TearDown() override {
        removeFolders(registryFolder());
    }
};

// The initialiser runs before main, so the environment is in place when RUN_ALL_TESTS starts.
// GoogleTest owns and deletes the object.
const bool kEnvironmentAdded = [] {
    ::testing::AddGlobalTestEnvironment(new LauncherEnvironment());
    return true;
}();

}  // namespace

ServiceLauncher& ServiceLauncher::instance() {
    static ServiceLauncher* launcher = new ServiceLauncher();
    return *launcher;
}

// The result lets the macros register from a static variable's initialiser. A name registered
// again replaces the earlier entry.
bool ServiceLauncher::registerService(const char* name, ServiceMain main, bool fresh) {
    services()[name] = Registered{main, fresh};
    return true;
}

std::string ServiceLauncher::registryDir() {
    return registryFolder();
}

void ServiceLauncher::start() {
    (void)kEnvironmentAdded;
    ServiceLauncher& launcher = instance();
    std::lock_guard<std::mutex> guard(launcher.lock);
    // A repeated start does nothing, so main() may call it ahead of the global environment.
    if (launcher.channel >= 0) return;
    // A death test's own process (GoogleTest executed the program again for it) makes its folder
    // beside its parent's, which removes it.
    const char* parentFolder = std::getenv(kRunFolder);
    const bool deathTest = !GTEST_FLAG_GET(internal_run_death_test).empty() &&
                           parentFolder != nullptr && parentFolder[0] != '\0';
    std::string pattern =
            deathTest ? std::string(parentFolder) + "-XXXXXX" : "/tmp/zubo-test-XXXXXX";
    char* folder = pattern.data();
    if (mkdtemp(folder) == nullptr) {
        fprintf(stderr, "ServiceLauncher: mkdtemp: %s\n", strerror(errno));
        abort();
    }
    registryFolder() = folder;
    // Set before the fork, so the launcher and its services inherit the folder.
    setenv("ZUBO_BINDER_DIR", folder, 1);
    if (!deathTest) setenv(kRunFolder, folder, 1);
    int fds[2];
    // SOCK_SEQPACKET keeps each message whole, and SOCK_CLOEXEC keeps the channel out of programs
    // executed later.
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0) {
        fprintf(stderr, "ServiceLauncher: socketpair: %s\n", strerror(errno));
        abort();
    }
    pid_t testProcess = getpid();
    pid_t pid = fork();
    if (pid < 0) {
        fprintf(stderr, "ServiceLauncher: fork: %s\n", strerror(errno));
        abort();
    }
    if (pid == 0) {
        // Were this end left open here, recv would not report the test process's closing of it.
        close(fds[0]);
        runLauncher(fds[1], testProcess);
    }
    close(fds[1]);
    launcher.channel = fds[0];
}

// The lock spans sending and receiving, so each caller gets the reply to its own message; a call
// from another thread is held up for as long as a wait() in progress takes. The result has at
// least one field, so callers may read [0].
std::vector<std::string> ServiceLauncher::request(const std::vector<std::string>& message) {
    std::lock_guard<std::mutex> guard(lock);
    std::vector<std::string> reply;
    if (channel < 0 || !sendMessage(channel, message) || !receiveMessage(channel, &reply) ||
        reply.empty()) {
        return {"-1000"};
    }
    return reply;
}

pid_t ServiceLauncher::launch(const std::string& name, const std::vector<std::string>& args,
                              const std::vector<std::string>& env) {
    std::vector<std::string> message = {"launch", name, std::to_string(args.size())};
    message.insert(message.end(), args.begin(), args.end());
    message.insert(message.end(), env.begin(), env.end());
    // Both -1 from a failed fork and -1000 from a failed request end up as -1.
    pid_t pid = static_cast<pid_t>(std::strtol(request(message)[0].c_str(), nullptr, 10));
    return pid > 0 ? pid : -1;
}

bool ServiceLauncher::kill(pid_t pid) {
    return std::strtol(request({"kill", std::to_string(pid)})[0].c_str(), nullptr, 10) != -1000;
}

int ServiceLauncher::wait(pid_t pid) {
    return static_cast<int>(
            std::strtol(request({"wait", std::to_string(pid)})[0].c_str(), nullptr, 10));
}

}  // namespace zubo::testing
