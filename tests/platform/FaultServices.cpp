// Processes the registry's fault tests start: probes that look a service up on their own, peers
// that run as another user, a listener handed to a child, a host that forks after binder use.
#include <android/binder_manager.h>
#include <android/binder_process.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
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

// What one call in a child forked after binder use came to: "" if the child aborted with the
// device's message after a line naming the call and the parent, else what happened instead.
std::string abortsInAForkedChild(const char* what, const std::function<void()>& use) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return "pipe failed";
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child < 0) return "fork failed";
    if (child == 0) {
        alarm(probeDeadlineSeconds());
        const struct rlimit noCore = {0, 0};
        setrlimit(RLIMIT_CORE, &noCore);  // an abort is expected: no core file
        dup2(out[1], STDERR_FILENO);      // liblog's own logger writes there
        use();
        _exit(0);
    }
    close(out[1]);
    std::string logged;
    char buffer[4096];
    ssize_t n;
    while ((n = read(out[0], buffer, sizeof(buffer))) > 0 || (n < 0 && errno == EINTR)) {
        if (n > 0) logged.append(buffer, static_cast<size_t>(n));
    }
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    std::string failed;
    if (!WIFSIGNALED(status) || WTERMSIG(status) != SIGABRT) failed += " not aborted";
    for (const std::string& line :
         {std::string(what) + " in a process forked from pid " + std::to_string(parent),
          std::string("libbinder ProcessState can not be used after fork")}) {
        if (logged.find(line) == std::string::npos) failed += " no '" + line + "'";
    }
    return failed.empty() ? "" : std::string(what) + ":" + failed;
}

// What a child forked after binder use may still do: local objects, parcels, classes, death
// recipients of its own. Returns the failed checks.
std::string localUseInAForkedChild() {
    std::string failed;
    ndk::SpAIBinder local = newEchoService();
    int32_t pid = -1;
    if (call(local.get(), kIdentity, nullptr,
             [&pid](const AParcel* p) { return AParcel_readInt32(p, &pid); }) != STATUS_OK ||
        pid != getpid()) {
        failed += " localCall";
    }
    ndk::ScopedAParcel parcel(AParcel_create());
    int32_t read = 0;
    if (AParcel_writeInt32(parcel.get(), 42) != STATUS_OK ||
        AParcel_setDataPosition(parcel.get(), 0) != STATUS_OK ||
        AParcel_readInt32(parcel.get(), &read) != STATUS_OK || read != 42) {
        failed += " parcel";
    }
    if (AIBinder_Class_define(
                "zubo.test.IForkedChild", [](void* a) { return a; }, [](void*) {},
                [](AIBinder*, transaction_code_t, const AParcel*, AParcel*) -> binder_status_t {
                    return STATUS_UNKNOWN_TRANSACTION;
                }) == nullptr) {
        failed += " class";
    }
    AIBinder_DeathRecipient* recipient = AIBinder_DeathRecipient_new([](void*) {});
    AIBinder_DeathRecipient_setOnUnlinked(recipient, [](void*) {});
    if (recipient == nullptr) failed += " recipient";
    AIBinder_DeathRecipient_delete(recipient);
    return failed;
}

// args: echo instance name, result file prefix, other instance name. Looks the echo service up
// and links to its death, looks the other service up without giving its proxy a class, then
// forks: one child per call that would reach the parent's runtime (each must abort with the
// device's message), then one that uses local objects and stays alive until killed, holding
// nothing of the parent's runtime. Writes "<pid of the last child> ok" or the failed
// checks to <prefix>.child. Then pings the service (the children must not have disturbed its
// connection), writes <prefix>.parent and serves on.
ZUBO_TEST_SERVICE(forkingHost) {
    const std::string& name = args.at(0);
    const std::string& prefix = args.at(1);
    ABinderProcess_startThreadPool();
    ndk::SpAIBinder echo = waitForEcho(name);
    if (echo.get() == nullptr || AIBinder_ping(echo.get()) != STATUS_OK) return 2;
    ndk::ScopedAIBinder_DeathRecipient linked(AIBinder_DeathRecipient_new([](void*) {}));
    if (AIBinder_linkToDeath(echo.get(), linked.get(), nullptr) != STATUS_OK) return 3;
    ndk::ScopedAIBinder_DeathRecipient unlinked(AIBinder_DeathRecipient_new([](void*) {}));
    AIBinder_Weak* weak = AIBinder_Weak_new(echo.get());
    // Its first class is checked by asking the service.
    ndk::SpAIBinder classless(AServiceManager_waitForService(args.at(2).c_str()));
    if (classless.get() == nullptr) return 6;

    AIBinder* proxy = echo.get();
    const std::vector<std::pair<const char*, std::function<void()>>> calls = {
            {"AServiceManager_checkService", [&] { AServiceManager_checkService(name.c_str()); }},
            {"AServiceManager_getService", [&] { AServiceManager_getService(name.c_str()); }},
            {"AServiceManager_waitForService",
             [&] { AServiceManager_waitForService(name.c_str()); }},
            {"AServiceManager_addService",
             [&] { AServiceManager_addService(newEchoService().get(), "forked/child"); }},
            {"ABinderProcess_startThreadPool", [] { ABinderProcess_startThreadPool(); }},
            {"ABinderProcess_setThreadPoolMaxThreadCount",
             [] { ABinderProcess_setThreadPoolMaxThreadCount(2); }},
            {"ABinderProcess_isThreadPoolStarted", [] { ABinderProcess_isThreadPoolStarted(); }},
            {"ABinderProcess_joinThreadPool", [] { ABinderProcess_joinThreadPool(); }},
            {"AIBinder_ping", [&] { AIBinder_ping(proxy); }},
            {"AIBinder_transact", [&] { call(proxy, kIdentity, nullptr); }},
            {"AIBinder_dump", [&] { AIBinder_dump(proxy, STDERR_FILENO, nullptr, 0); }},
            {"AIBinder_linkToDeath", [&] { AIBinder_linkToDeath(proxy, unlinked.get(), nullptr); }},
            {"AIBinder_unlinkToDeath",
             [&] { AIBinder_unlinkToDeath(proxy, linked.get(), nullptr); }},
            {"AIBinder_DeathRecipient_delete",
             [&] { linked = ndk::ScopedAIBinder_DeathRecipient(); }},
            {"AIBinder_incStrong", [&] { AIBinder_incStrong(proxy); }},
            // The proxy's last reference here: the parent's SpAIBinder is the only one.
            {"AIBinder_decStrong", [&] { echo = ndk::SpAIBinder(); }},
            {"AIBinder_Weak_promote", [&] { AIBinder_Weak_promote(weak); }},
            {"AIBinder_associateClass",
             [&] { AIBinder_associateClass(classless.get(), otherClass()); }},
    };
    std::string failed;
    for (const auto& use : calls) {
        const std::string outcome = abortsInAForkedChild(use.first, use.second);
        if (!outcome.empty()) failed += " [" + outcome + "]";
    }

    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) return 4;
    const pid_t child = fork();
    if (child < 0) return 5;
    if (child == 0) {
        alarm(probeDeadlineSeconds());
        const std::string localFailed = localUseInAForkedChild();
        const char answer = localFailed.empty() ? 'y' : 'n';
        (void)!write(ready[1], &answer, 1);
        for (;;) pause();
    }
    close(ready[1]);
    char answer = 'n';
    if (read(ready[0], &answer, 1) != 1 || answer != 'y') failed += " [local use]";
    close(ready[0]);
    writeFile(prefix + ".child",
              std::to_string(child) + (failed.empty() ? " ok" : " failed:" + failed));
    bool pinged = AIBinder_ping(echo.get()) == STATUS_OK;
    writeFile(prefix + ".parent", pinged ? "ok" : "failed");
    ABinderProcess_joinThreadPool();
    return 0;
}
