/*
 * Creates a temporary registry folder, forks a child that runs the given function, and on
 * destruction kills and reaps that child before deleting the folder.
 */
#include "ProviderProcess.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

namespace {
// The stand-in's registry folder override.
constexpr const char* kRegistryVariable = "ZUBO_BINDER_DIR";
}  // namespace

ProviderProcess::ProviderProcess(void (*serve)()) {
    char folder[] = "/tmp/zubo-aidl-test-XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        perror("mkdtemp");
        abort();
    }
    registry = folder;
    // Has to come before fork(), because the child receives its copy of the environment at that
    // moment.
    setenv(kRegistryVariable, folder, 1);
    pid = fork();
    if (pid < 0) {
        perror("fork");
        abort();
    }
    if (pid == 0) {
        serve();
        _exit(0);
    }
}

ProviderProcess::~ProviderProcess() {
    if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    std::error_code ignored;
    std::filesystem::remove_all(registry, ignored);
}
