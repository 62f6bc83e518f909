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

#include <cstdio>
#include <filesystem>
#include <map>
#include <set>

namespace zubo::testing {

namespace {

constexpr size_t kMaxMessage = 64 * 1024;

std::map<std::string, ServiceMain>& services() {
    static std::map<std::string, ServiceMain>* registered = new std::map<std::string, ServiceMain>();
    return *registered;
}

std::string& registryFolder() {
    static std::string* folder = new std::string();
    return *folder;
}

// Messages are NUL-separated fields in one SOCK_SEQPACKET packet.
bool sendMessage(int fd, const std::vector<std::string>& fields) {
    std::string packet;
    for (const std::string& field : fields) {
        packet += field;
        packet += '\0';
    }
    if (packet.size() > kMaxMessage) return false;
    ssize_t r;
    do {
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

[[noreturn]] void runService(const std::vector<std::string>& message, pid_t launcher) {
    // message: "launch", name, argument count, arguments..., env entries...
    dieWithParent(launcher);
    const std::string& name = message[1];
    size_t argc = std::strtoul(message[2].c_str(), nullptr, 10);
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
    int status = it->second(args);
    fflush(stdout);
    fflush(stderr);
    _exit(status);
}

[[noreturn]] void runLauncher(int channel, pid_t testProcess) {
    dieWithParent(testProcess);
    std::set<pid_t> children;
    std::vector<std::string> message;
    while (receiveMessage(channel, &message)) {
        if (message.empty()) break;
        const std::string& command = message[0];
        if (command == "launch" && message.size() >= 3 &&
            std::strtoul(message[2].c_str(), nullptr, 10) <= message.size() - 3) {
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
            if (children.count(pid) == 0) {
                sendMessage(channel, {"-1000"});
                continue;
            }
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

class LauncherEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        ServiceLauncher::start();
    }
    void TearDown() override {
        removeFolder(registryFolder());
    }
};

const bool kEnvironmentAdded = [] {
    ::testing::AddGlobalTestEnvironment(new LauncherEnvironment());
    return true;
}();

}  // namespace

ServiceLauncher& ServiceLauncher::instance() {
    static ServiceLauncher* launcher = new ServiceLauncher();
    return *launcher;
}

bool ServiceLauncher::registerService(const char* name, ServiceMain main) {
    services()[name] = main;
    return true;
}

std::string ServiceLauncher::registryDir() {
    return registryFolder();
}

void ServiceLauncher::start() {
    (void)kEnvironmentAdded;
    ServiceLauncher& launcher = instance();
    std::lock_guard<std::mutex> guard(launcher.lock);
    if (launcher.channel >= 0) return;
    char folder[] = "/tmp/zubo-test-XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        fprintf(stderr, "ServiceLauncher: mkdtemp: %s\n", strerror(errno));
        abort();
    }
    registryFolder() = folder;
    setenv("ZUBO_BINDER_DIR", folder, 1);
    int fds[2];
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
        close(fds[0]);
        runLauncher(fds[1], testProcess);
    }
    close(fds[1]);
    launcher.channel = fds[0];
}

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
