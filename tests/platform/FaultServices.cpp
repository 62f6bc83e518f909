// Processes the registry's fault tests start: probes that look a service up on their own, peers
// that run as another user, a listener handed to a child, a host that forks.
#include <android/binder_manager.h>
#include <android/binder_process.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "LogCapture.h"
#include "RawPeer.h"
#include "ServiceLauncher.h"
#include "TestService.h"

using namespace zubo::binder_test;

namespace {

// A probe that cannot finish on its own is killed by SIGALRM: the test sees a signal, not a hang
// (and before CTest's own time-out, which is longer under emulation).
unsigned probeDeadlineSeconds() {
    const char* emulator = std::getenv("ZUBO_TEST_EMULATOR");
    return emulator != nullptr && emulator[0] != '\0' ? 100 : 40;
}

bool becomeUser(uid_t uid) {
    return setgroups(0, nullptr) == 0 && setresgid(uid, uid, uid) == 0 &&
           setresuid(uid, uid, uid) == 0;
}

bool writeFile(const std::string& path, const std::string& text) {
    std::string temporary = path + ".part";
    {
        std::ofstream out(temporary);
        out << text;
        if (!out) return false;
    }
    return rename(temporary.c_str(), path.c_str()) == 0;
}

bool waitForFile(const std::string& path) {
    return eventually([&] { return access(path.c_str(), F_OK) == 0; });
}

int32_t servicePid(AIBinder* binder) {
    int32_t pid = -1;
    call(binder, kIdentity, nullptr,
         [&pid](const AParcel* p) { return AParcel_readInt32(p, &pid); });
    return pid;
}

}  // namespace

// args: instance name [, expected service pid [, ready file, go file]]. Waits for the echo
// service, pings it, checks its pid; exits 0 if all went well. With the files: looks up once,
// drops the proxy, creates the ready file, waits for the go file, and looks up again (through a
// new connection), checking the second lookup.
ZUBO_TEST_SERVICE(lookupProbe) {
    alarm(probeDeadlineSeconds());
    const std::string& name = args.at(0);
    const int32_t expected = args.size() > 1 ? std::atoi(args[1].c_str()) : 0;
    if (args.size() > 3) {
        if (waitForEcho(name).get() == nullptr) return 1;
        if (!writeFile(args[2], "ready") || !waitForFile(args[3])) return 2;
    }
    ndk::SpAIBinder echo = waitForEcho(name);
    if (echo.get() == nullptr || AIBinder_ping(echo.get()) != STATUS_OK) return 1;
    if (expected != 0 && servicePid(echo.get()) != expected) return 3;
    return 0;
}

// args: instance name, uid. An echo service published as root whose listener then belongs to
// uid: the process drops to uid and listens again, which is when the kernel records who listens.
ZUBO_TEST_SERVICE(foreignEchoService) {
    ndk::SpAIBinder service = newEchoService();
    if (AServiceManager_addService(service.get(), args.at(0).c_str()) != EX_NONE) return 2;
    if (!becomeUser(static_cast<uid_t>(std::atoi(args.at(1).c_str())))) return 3;
    for (int fd = 0; fd < 1024; fd++) {
        int listening = 0;
        socklen_t length = sizeof(listening);
        if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) == 0 && listening) {
            listen(fd, 64);
        }
    }
    ABinderProcess_startThreadPool();
    ABinderProcess_joinThreadPool();
    return 0;
}

// args: entry path, uid. Connects to the entry as uid; exits 0 if the service closes the
// connection without sending a byte, 1 if it sends something, 2 if it keeps silent, 3 if the
// connection fails.
ZUBO_TEST_SERVICE(foreignClient) {
    if (!becomeUser(static_cast<uid_t>(std::atoi(args.at(1).c_str())))) return 4;
    int fd = connectRaw(args.at(0));
    if (fd < 0) return 3;
    char byte;
    for (int i = 0; i < 200; i++) {
        ssize_t n = recv(fd, &byte, 1, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno == ECONNRESET)) return 0;
        if (n > 0) return 1;
        usleep(100000);
    }
    return 2;
}

// args: entry path, pid file. Listens at the entry, then forks; the child takes the connections
// (answering each with a welcome and holding it) and writes its pid to the file, while the
// process that listened exits.
ZUBO_TEST_SERVICE(forkedAcceptor) {
    int listener = listenRaw(args.at(0), 8);
    if (listener < 0) return 2;
    pid_t child = fork();
    if (child < 0) return 3;
    if (child > 0) return 0;
    alarm(probeDeadlineSeconds());
    if (!writeFile(args.at(1), std::to_string(getpid()))) _exit(4);
    std::vector<int> held;
    for (;;) {
        int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0 && handshake::sendHello(fd, handshake::Answer::Welcome)) held.push_back(fd);
    }
}

// args: echo instance name, result file prefix. Looks the echo service up, then forks. The child
// tries binder (every call must be refused, and say so in the log), writes "<pid> ok" or the
// failed checks to <prefix>.child and stays alive until killed. The parent waits for that, pings
// the service (the child must not have disturbed its connection), writes <prefix>.parent and
// serves on.
ZUBO_TEST_SERVICE(forkingHost) {
    const std::string& name = args.at(0);
    const std::string& prefix = args.at(1);
    ABinderProcess_startThreadPool();
    ndk::SpAIBinder echo = waitForEcho(name);
    if (echo.get() == nullptr || AIBinder_ping(echo.get()) != STATUS_OK) return 2;
    const pid_t parent = getpid();
    pid_t child = fork();
    if (child < 0) return 3;
    if (child == 0) {
        alarm(probeDeadlineSeconds());
        zubo::testing::LogCapture log;
        ndk::ScopedAIBinder_DeathRecipient recipient(AIBinder_DeathRecipient_new([](void*) {}));
        const std::vector<std::pair<const char*, std::function<bool()>>> checks = {
                {"checkService",
                 [&] { return AServiceManager_checkService(name.c_str()) == nullptr; }},
                {"waitForService",
                 [&] { return AServiceManager_waitForService(name.c_str()) == nullptr; }},
                {"addService",
                 [&] {
                     ndk::SpAIBinder local = newEchoService();
                     return AServiceManager_addService(local.get(), "forked/child") ==
                            EX_ILLEGAL_STATE;
                 }},
                {"ping", [&] { return AIBinder_ping(echo.get()) == STATUS_INVALID_OPERATION; }},
                {"transact",
                 [&] { return call(echo.get(), kIdentity, nullptr) == STATUS_INVALID_OPERATION; }},
                {"linkToDeath",
                 [&] {
                     return AIBinder_linkToDeath(echo.get(), recipient.get(), nullptr) ==
                            STATUS_INVALID_OPERATION;
                 }},
                {"threadPool",
                 [&] {
                     ABinderProcess_startThreadPool();
                     return !ABinderProcess_isThreadPoolStarted();
                 }},
                // The parent's proxy, dropped here, must send nothing down the parent's socket.
                {"dropProxy",
                 [&] {
                     echo = ndk::SpAIBinder();
                     return true;
                 }},
                {"logged",
                 [&] {
                     std::string why =
                             "refused in a process forked from pid " + std::to_string(parent);
                     return log.lines("binder_ndk").size() >= 7 &&
                            log.waitForMessage("binder_ndk", why, std::chrono::seconds(1))
                                    .has_value();
                 }},
        };
        std::string failed;
        for (const auto& check : checks) {
            if (!check.second()) failed += std::string(" ") + check.first;
        }
        writeFile(prefix + ".child",
                  std::to_string(getpid()) + (failed.empty() ? " ok" : " failed:" + failed));
        for (;;) pause();
    }
    bool childDone = waitForFile(prefix + ".child");
    bool pinged = AIBinder_ping(echo.get()) == STATUS_OK;
    writeFile(prefix + ".parent", childDone && pinged ? "ok" : "failed");
    ABinderProcess_joinThreadPool();
    return 0;
}
