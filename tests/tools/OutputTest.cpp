// Output that cannot be written ends a tool, as it ends any Unix command: a full disk or a closed
// stdout with exit status 1 and one line that says so, a pipe whose reader has gone (`| head`)
// quietly by SIGPIPE. Every subcommand of the client, and the provider simulator.
#include <gmock/gmock.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include "ToolsFixture.h"

namespace zubo::tools::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

enum class Sink { Full, Closed, BrokenPipe };

struct SinkCase {
    const char* name;
    Sink sink;
    int status;
    const char* says;  // on stderr; nullptr: nothing about the output
};

const SinkCase kSinks[] = {
        {"Full", Sink::Full, 1, "cannot write to stdout: No space left on device"},
        {"Closed", Sink::Closed, 1, "cannot write to stdout: Bad file descriptor"},
        {"BrokenPipe", Sink::BrokenPipe, 128 + SIGPIPE, nullptr},
};

void PrintTo(const SinkCase& c, std::ostream* os) {
    *os << c.name;
}

struct CommandCase {
    const char* name;
    std::vector<std::string> args;
    const char* input;  // a session's stdin; nullptr: /dev/null
};

const CommandCase kCommands[] = {
        {"Submit", {"submit", "x"}, nullptr},
        {"SubmitJson", {"submit", "x", "--json"}, nullptr},
        {"SetCallback", {"set-callback"}, nullptr},
        {"HasCallback", {"has-callback"}, nullptr},
        {"Listen", {"listen"}, nullptr},
        {"WaitDeath", {"wait-death", "--timeout", "0"}, nullptr},
        {"List", {"list"}, nullptr},
        {"ListJson", {"list", "--json"}, nullptr},
        {"Info", {"info"}, nullptr},
        {"InfoJson", {"info", "--json"}, nullptr},
        {"Dump", {"dump"}, nullptr},
        {"Session", {"session"}, "has-callback\n"},
        {"Help", {"--help"}, nullptr},
        {"Version", {"--version"}, nullptr},
};

// A pipe for a child's stdout, read here.
struct Pipe {
    Pipe() {
        int ends[2] = {-1, -1};
        EXPECT_EQ(pipe2(ends, O_CLOEXEC), 0);
        reader = ends[0];
        writer = ends[1];
    }
    ~Pipe() {
        closeReader();
        closeWriter();
    }
    void closeReader() {
        if (reader >= 0) close(reader);
        reader = -1;
    }
    void closeWriter() {
        if (writer >= 0) close(writer);
        writer = -1;
    }
    // Reads until *text holds `count` lines, at most `timeout`.
    bool readLines(size_t count, std::string* text, std::chrono::milliseconds timeout) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (countOf(*text, "\n") < count && std::chrono::steady_clock::now() < deadline) {
            struct pollfd readable = {reader, POLLIN, 0};
            if (poll(&readable, 1, 100) <= 0) continue;
            char buffer[4096];
            ssize_t n = read(reader, buffer, sizeof(buffer));
            if (n <= 0) return false;
            text->append(buffer, static_cast<size_t>(n));
        }
        return countOf(*text, "\n") >= count;
    }
    int reader;
    int writer;
};

void PrintTo(const CommandCase& c, std::ostream* os) {
    *os << c.name;
}

class OutputTest : public ToolsFixture {
  protected:
    // Runs a tool to its end with stdout as the sink says.
    ToolResult runInto(const std::string& exe, const std::vector<std::string>& args, Sink sink,
                       const char* input = nullptr) {
        std::vector<std::string> argv{exe};
        argv.insert(argv.end(), args.begin(), args.end());
        ChildOptions options;
        std::string out = path("tool.out");
        Pipe pipe;
        if (sink == Sink::Full) out = "/dev/full";
        if (sink == Sink::Closed) options.closedStdout = true;
        if (sink == Sink::BrokenPipe) options.stdoutFd = pipe.writer;
        if (input != nullptr) options.stdinPath = writeFile("tool.in", input);
        auto child = ChildProcess::start(argv, out, path("tool.err"), options);
        // The reader is gone before the tool writes anything.
        pipe.closeReader();
        pipe.closeWriter();
        ToolResult result;
        EXPECT_NE(child, nullptr);
        if (child == nullptr) return result;
        result.status = child->waitExit(patience()).value_or(-1);
        result.err = readText(path("tool.err"));
        return result;
    }

    static void expectEndedBy(const SinkCase& sink, const ToolResult& result,
                              const std::string& program) {
        EXPECT_EQ(result.status, sink.status) << result.err;
        if (sink.says != nullptr) {
            EXPECT_EQ(countOf(result.err, program + ": " + sink.says + "\n"), 1u) << result.err;
        } else {
            EXPECT_THAT(result.err, Not(HasSubstr("cannot write"))) << result.err;
        }
    }
};

class ClientOutputTest : public OutputTest,
                         public ::testing::WithParamInterface<std::tuple<CommandCase, SinkCase>> {
};

TEST_P(ClientOutputTest, EndsTheCommand) {
    const auto& [command, sink] = GetParam();
    auto sim = startSim({});
    ToolResult result = runInto(ZUBO_CLIENT_EXE, command.args, sink.sink, command.input);
    expectEndedBy(sink, result, "zubo-client");
}

INSTANTIATE_TEST_SUITE_P(
        Commands, ClientOutputTest,
        ::testing::Combine(::testing::ValuesIn(kCommands), ::testing::ValuesIn(kSinks)),
        [](const ::testing::TestParamInfo<std::tuple<CommandCase, SinkCase>>& info) {
            return std::string(std::get<0>(info.param).name) + "To" + std::get<1>(info.param).name;
        });

class SimOutputTest : public OutputTest, public ::testing::WithParamInterface<SinkCase> {};

// Its name goes with it, as when it stops on a signal.
TEST_P(SimOutputTest, EndsTheProviderAndItsNameGoes) {
    ToolResult result = runInto(ZUBO_SIM_EXE, {}, GetParam().sink);
    expectEndedBy(GetParam(), result, "zubo-provider-sim");
    ToolResult list = runClient({"list", "--all"});
    EXPECT_THAT(list.out, HasSubstr("(nothing published)")) << list.out;
}

INSTANTIATE_TEST_SUITE_P(Sinks, SimOutputTest, ::testing::ValuesIn(kSinks),
                         [](const ::testing::TestParamInfo<SinkCase>& info) {
                             return std::string(info.param.name);
                         });

const char* const kTicking =
        R"({"timers": [{"everyMs": 50, "callbacks": [{"command": "tick"}]}]})";

// `zubo-client listen | head -3`, with a provider that calls back all the time: once head has
// gone, the line of the next callback ends listen.
TEST_F(OutputTest, ListenEndsOnceItsReaderHasGone) {
    auto sim = startSim({"--scenario", writeFile("s.json", kTicking)});
    Pipe pipe;
    ChildOptions options;
    options.stdoutFd = pipe.writer;
    auto listen = ChildProcess::start({ZUBO_CLIENT_EXE, "listen"}, path("listen.out"),
                                      path("listen.err"), options);
    pipe.closeWriter();
    std::string text;
    EXPECT_TRUE(pipe.readLines(3, &text, patience())) << text;
    pipe.closeReader();
    EXPECT_EQ(listen->waitExit(patience()), 128 + SIGPIPE) << readText(path("listen.err"));
}

// The same for the provider: a host that listens keeps it printing.
TEST_F(OutputTest, TheProviderEndsOnceItsReaderHasGoneAndItsNameGoes) {
    Pipe pipe;
    ChildOptions options;
    options.stdoutFd = pipe.writer;
    auto sim = ChildProcess::start({ZUBO_SIM_EXE, "--scenario", writeFile("s.json", kTicking)},
                                   path("sim.out"), path("sim.err"), options);
    pipe.closeWriter();
    std::string text;
    ASSERT_TRUE(pipe.readLines(3, &text, patience())) << text;  // "ready"
    auto listen = startClient({"listen"}, "listen");
    ASSERT_TRUE(pipe.readLines(6, &text, patience())) << text;  // callbacks to it
    pipe.closeReader();
    EXPECT_EQ(sim->waitExit(patience()), 128 + SIGPIPE) << readText(path("sim.err"));
    ToolResult list = runClient({"list", "--all"});
    EXPECT_THAT(list.out, HasSubstr("(nothing published)")) << list.out;
}

}  // namespace
}  // namespace zubo::tools::testing
