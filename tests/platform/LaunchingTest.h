// A fixture for tests that start service processes of their own: each test gets a fresh suffix
// for its names, and its processes are killed when it ends.
#pragma once

#include <android/binder_process.h>
#include <gtest/gtest.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "ServiceLauncher.h"

namespace zubo::binder_test {

class LaunchingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ABinderProcess_startThreadPool();
        static int run = 0;
        suffix = std::to_string(run++);
    }
    void TearDown() override {
        for (pid_t pid : started) zubo::testing::ServiceLauncher::instance().kill(pid);
    }
    // Starts a service process, killed at the end of the test.
    pid_t launch(const std::string& service, const std::vector<std::string>& args,
                 const std::vector<std::string>& env = {}) {
        pid_t pid = zubo::testing::ServiceLauncher::instance().launch(service, args, env);
        if (pid > 0) started.push_back(pid);
        return pid;
    }
    // Runs a process that ends by itself (a probe): its exit status (see ServiceLauncher::wait).
    static int runToEnd(const std::string& service, const std::vector<std::string>& args,
                        const std::vector<std::string>& env = {}) {
        pid_t pid = zubo::testing::ServiceLauncher::instance().launch(service, args, env);
        return pid > 0 ? zubo::testing::ServiceLauncher::instance().wait(pid) : -1000;
    }

    std::string suffix;
    std::vector<pid_t> started;
};

}  // namespace zubo::binder_test
