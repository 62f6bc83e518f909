// Fixture for end-to-end tests of zubo-provider-sim and zubo-client through their command lines.
// Each test gets its own folder, holding the service registry ($ZUBO_BINDER_DIR) and the tools'
// output files, so tests running in parallel never see each other's services.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "ChildProcess.h"

namespace zubo::tools::testing {

// "12-22 20:07:52.123", as log lines and the simulator's request lines start (a regex).
constexpr const char* kTimestampPattern = "[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}";

inline ChildOptions pipedStdin() {
    ChildOptions options;
    options.pipeStdin = true;
    return options;
}

struct ToolResult {
    pid_t pid = 0;
    int status = -1;
    std::string out;
    std::string err;
};

class ToolsFixture : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Deadlines: generous, since the emulated cross build is several times slower.
    static std::chrono::milliseconds patience();

    static std::string scenario(const std::string& name);  // a shipped scenario's path
    std::string path(const std::string& name) const;       // a file in this test's folder
    // A case table's argument, where "@" at the start stands for this test's folder.
    std::string expand(const std::string& arg) const {
        return !arg.empty() && arg[0] == '@' ? path(arg.substr(1)) : arg;
    }
    std::string writeFile(const std::string& name, const std::string& content) const;

    // Starts the simulator and waits until it has published the service.
    std::unique_ptr<ChildProcess> startSim(const std::vector<std::string>& args,
                                           const std::string& logName = "sim",
                                           const ChildOptions& options = {});
    std::unique_ptr<ChildProcess> startClient(const std::vector<std::string>& args,
                                              const std::string& logName,
                                              const ChildOptions& options = {});
    // Waits until the child's terminal shows `text`, at most patience().
    static bool waitForTerminalText(ChildProcess& child, const std::string& text);
    // Runs a tool to its end (failing the test if it does not end within patience()).
    ToolResult run(const std::string& exe, const std::vector<std::string>& args,
                   const ChildOptions& options = {});
    ToolResult runClient(const std::vector<std::string>& args, const ChildOptions& options = {});
    ToolResult runSim(const std::vector<std::string>& args);

    std::string folder;
    unsigned runs = 0;
};

}  // namespace zubo::tools::testing
