/*
 * Gives each test a temporary folder of its own and runs the two tools in it as child processes.
 * SetUp exports the registry folder through the environment, so it must run before a child starts.
 * The start methods hand back a live process whose output goes to named log files, while run waits
 * for the end and returns those logs with the exit status. TearDown searches the error logs for
 * sanitizer reports before it deletes the folder.
 */
#include "ToolsFixture.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace zubo::tools::testing {

void ToolsFixture::SetUp() {
    std::string pattern = std::filesystem::temp_directory_path().string() + "/zubo-tools.XXXXXX";
    // mkdtemp overwrites the X's in place, so `pattern` holds the real folder name only after this
    // call has succeeded.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder = pattern;
    std::string binder = folder + "/binder";
    ASSERT_EQ(mkdir(binder.c_str(), 0700), 0);
    // Children inherit it; the test process itself never publishes or looks up anything.
    setenv("ZUBO_BINDER_DIR", binder.c_str(), 1);
}

void ToolsFixture::TearDown() {
    // A sanitizer report in a tool fails the test even when the tool's exit status went unseen
    // (a provider killed at the end of a test, say).
    std::error_code ignored;
    // With the error_code overload, a folder that cannot be opened gives an empty loop instead of
    // an exception, and clean-up goes on.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
        if (entry.path().extension() != ".err") continue;
        std::string text = readText(entry.path().string());
        for (const char* report : {"WARNING: ThreadSanitizer", "ERROR: AddressSanitizer",
                                   "ERROR: LeakSanitizer", "runtime error:"}) {
            // EXPECT rather than ASSERT: a fatal failure would return here and leave the folder
            // undeleted.
            EXPECT_EQ(text.find(report), std::string::npos)
                    << entry.path().filename() << " holds a sanitizer report:\n"
                    << text;
        }
    }
    std::filesystem::remove_all(folder, ignored);
}

std::chrono::milliseconds ToolsFixture::patience() {
    const char* emulator = std::getenv("ZUBO_TEST_EMULATOR");
    // A variable set to an empty string counts as not emulated, so the deadline is then 20 s, not
    // 90 s.
    bool emulated = emulator != nullptr && emulator[0] != '\0';
    return std::chrono::milliseconds(emulated ? 90000 : 20000);
}

std::string ToolsFixture::scenario(const std::string& name) {
    return std::string(ZUBO_SCENARIO_DIR) + "/" + name;
}

std::string ToolsFixture::path(const std::string& name) const {
    return folder + "/" + name;
}

std::string ToolsFixture::writeFile(const std::string& name, const std::string& content) const {
    std::ofstream out(path(name), std::ios::binary);
    out << content;
    return path(name);
}

std::unique_ptr<ChildProcess> ToolsFixture::startSim(const std::vector<std::string>& args,
                                                     const std::string& logName,
                                                     const ChildOptions& options) {
    std::vector<std::string> argv{ZUBO_SIM_EXE};
    argv.insert(argv.end(), args.begin(), args.end());
    auto sim = ChildProcess::start(argv, path(logName + ".out"), path(logName + ".err"), options);
    EXPECT_NE(sim, nullptr);
    // Null means the process did not start. A simulator that started but never became ready is
    // still returned, with the failure already recorded.
    if (sim == nullptr) return sim;
    EXPECT_TRUE(waitForText(path(logName + ".out"), "zubo-provider-sim: ready", patience()))
            << readText(path(logName + ".out")) << readText(path(logName + ".err"));
    return sim;
}

std::unique_ptr<ChildProcess> ToolsFixture::startClient(const std::vector<std::string>& args,
                                                        const std::string& logName,
                                                        const ChildOptions& options) {
    std::vector<std::string> argv{ZUBO_CLIENT_EXE};
    argv.insert(argv.end(), args.begin(), args.end());
    auto client = ChildProcess::start(argv, path(logName + ".out"), path(logName + ".err"), options);
    EXPECT_NE(client, nullptr);
    return client;
}

bool ToolsFixture::waitForTerminalText(ChildProcess& child, const std::string& text) {
    return eventually([&] { return child.terminalText().find(text) != std::string::npos; },
                      patience());
}

ToolResult ToolsFixture::run(const std::string& exe, const std::vector<std::string>& args,
                             const ChildOptions& options) {
    // Numbered logs keep successive runs in one test apart: the first writes run1.out and
    // run1.err, the next run2.out and run2.err.
    std::string name = "run" + std::to_string(++runs);
    std::vector<std::string> argv{exe};
    argv.insert(argv.end(), args.begin(), args.end());
    ToolResult result;
    auto child = ChildProcess::start(argv, path(name + ".out"), path(name + ".err"), options);
    EXPECT_NE(child, nullptr);
    if (child == nullptr) return result;
    result.pid = child->pid();
    std::optional<int> status = child->waitExit(patience());
    EXPECT_TRUE(status.has_value()) << exe << " did not end";
    // -1 stands for a tool that missed the deadline.
    result.status = status.value_or(-1);
    // Read after the wait, so the logs of a tool that ended are complete.
    result.out = readText(path(name + ".out"));
    result.err = readText(path(name + ".err"));
    return result;
}

ToolResult ToolsFixture::runClient(const std::vector<std::string>& args,
                                   const ChildOptions& options) {
    return run(ZUBO_CLIENT_EXE, args, options);
}

ToolResult ToolsFixture::runSim(const std::vector<std::string>& args) {
    return run(ZUBO_SIM_EXE, args);
}

}  // namespace zubo::tools::testing
