#include "TestSupport.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "FakeProvider.h"

namespace zubo::test {
namespace {

// The launcher is a child forked while this process still had one thread; it forks the
// services, so they never inherit locks held by threads that do not exist in them.
struct LauncherRequest {
    int32_t op;  // 1 start, 2 kill
    int32_t arg;
};
constexpr int32_t kStart = 1;
constexpr int32_t kKill = 2;

int launcherSocket = -1;
std::mutex launcherMutex;

[[noreturn]] void runService(Service service) {
    switch (service) {
        case Service::fakeProvider:
            FakeProvider::serve();
        case Service::wrongInterface:
            serveWrongInterface();
    }
    _exit(5);
}

[[noreturn]] void launcherLoop(int sock) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    LauncherRequest request;
    while (read(sock, &request, sizeof(request)) == sizeof(request)) {
        int32_t answer = -1;
        if (request.op == kStart) {
            pid_t pid = fork();
            if (pid == 0) {
                close(sock);
                prctl(PR_SET_PDEATHSIG, SIGKILL);
                runService(static_cast<Service>(request.arg));
            }
            answer = pid;
        } else if (request.op == kKill) {
            kill(request.arg, SIGKILL);
            int status;
            answer = waitpid(request.arg, &status, 0) == request.arg ? 0 : -1;
        }
        if (write(sock, &answer, sizeof(answer)) != sizeof(answer)) {
            break;
        }
    }
    _exit(0);
}

int32_t askLauncher(int32_t op, int32_t arg) {
    std::lock_guard<std::mutex> guard(launcherMutex);
    LauncherRequest request{op, arg};
    int32_t answer = -1;
    if (launcherSocket < 0 || write(launcherSocket, &request, sizeof(request)) != sizeof(request) ||
        read(launcherSocket, &answer, sizeof(answer)) != sizeof(answer)) {
        std::fprintf(stderr, "test launcher is gone\n");
        std::abort();
    }
    return answer;
}

}  // namespace

void startLauncher() {
    // A registry of this process's own, so tests running in parallel never meet.
    char dir[] = "/tmp/zubo-lib-test-XXXXXX";
    if (mkdtemp(dir) == nullptr) {
        std::perror("mkdtemp");
        std::abort();
    }
    setenv("ZUBO_BINDER_DIR", dir, 1);
    static const std::string registry = dir;
    std::atexit([] { std::filesystem::remove_all(registry); });

    int sockets[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) {
        std::perror("socketpair");
        std::abort();
    }
    pid_t pid = fork();
    if (pid == 0) {
        close(sockets[0]);
        launcherLoop(sockets[1]);
    }
    close(sockets[1]);
    launcherSocket = sockets[0];
}

pid_t startService(Service service) {
    return askLauncher(kStart, static_cast<int32_t>(service));
}

void killService(pid_t pid) {
    if (pid > 0) {
        askLauncher(kKill, pid);
    }
}

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

int openDescriptorCount() {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++count;
    }
    return count - 1;  // the iterator's own
}

std::string pointerText(const void* pointer) {
    char buffer[32];
    std::snprintf(buffer, sizeof(buffer), "%p", pointer);
    return buffer;
}

}  // namespace zubo::test
