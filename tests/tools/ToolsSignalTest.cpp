// Signals and waiting: Ctrl-C ends every subcommand at once with 130, wait-death watches the
// provider by itself, a wait shows its time on a terminal, listen keeps a registration in force
// or says that it cannot, and scripts/demo reads in order and stops cleanly when interrupted, in
// its clean-up too.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "ToolsFixture.h"

namespace zubo::tools::testing {
namespace {

using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::Not;

// A stopped provider is stopped once the client has connected to it (its warm-up line done): a
// provider stopped before that is never looked up at all, since it cannot take the connection.
enum class Provider { None, Running, Stopped };

// A subcommand caught while it waits: for what, and the line that shows it is waiting.
struct WaitCase {
    const char* name;
    Provider provider;
    std::vector<std::string> args;
    const char* sessionLine;  // sent first to a session; nullptr for other subcommands
    const char* warmLine;     // Stopped: sent to the session before the provider is stopped
    const char* readyFile;    // "out" or "err"
    const char* readyText;
};

void PrintTo(const WaitCase& c, std::ostream* os) {
    *os << c.name;
}

class SignalTest : public ToolsFixture {
  protected:
    // The provider the case needs (started running).
    std::unique_ptr<ChildProcess> provider(Provider kind) {
        if (kind == Provider::None) return nullptr;
        return startSim({});
    }
    // For a stopped provider: the session connects with the warm-up line, then the provider
    // stops and answers nothing more.
    void connectThenStop(const WaitCase& c, ChildProcess& client, ChildProcess* sim) {
        if (c.provider != Provider::Stopped) return;
        ASSERT_TRUE(client.writeLine(c.warmLine));
        ASSERT_TRUE(waitForText(path("client.out"), "[done 1:", patience()))
                << readText(path("client.out")) << readText(path("client.err"));
        ASSERT_TRUE(sim->stop(patience())) << readText(path("sim.err"));
    }
};

class InterruptTest : public SignalTest, public ::testing::WithParamInterface<WaitCase> {};

TEST_P(InterruptTest, CtrlCEndsItAtOnceWith130) {
    const WaitCase& c = GetParam();
    auto sim = provider(c.provider);
    auto client = startClient(c.args, "client", pipedStdin());
    connectThenStop(c, *client, sim.get());
    if (c.sessionLine != nullptr) {
        ASSERT_TRUE(client->writeLine(c.sessionLine));
    }
    ASSERT_TRUE(waitForText(path(std::string("client.") + c.readyFile), c.readyText, patience()))
            << readText(path("client.out")) << readText(path("client.err"));
    client->signal(SIGINT);
    EXPECT_EQ(client->waitExit(patience()), 130);
    EXPECT_THAT(readText(path("client.err")), HasSubstr("zubo-client: interrupted"));
}

INSTANTIATE_TEST_SUITE_P(Waits, InterruptTest,
                         ::testing::Values(WaitCase{"SessionAtItsPrompt",
                                                    Provider::Running,
                                                    {"session"},
                                                    "has-callback",
                                                    nullptr,
                                                    "out",
                                                    "[done 1: exit 1]"},
                                           WaitCase{"ListenForRequests",
                                                    Provider::Running,
                                                    {"listen"},
                                                    nullptr,
                                                    nullptr,
                                                    "out",
                                                    "listening for service requests"},
                                           WaitCase{"WaitDeath",
                                                    Provider::Running,
                                                    {"wait-death", "--timeout", "0"},
                                                    nullptr,
                                                    nullptr,
                                                    "out",
                                                    "wait-death: watching the provider service"},
                                           WaitCase{"SubmitWaitingForTheService",
                                                    Provider::None,
                                                    {"--wait-timeout", "0", "submit", "x"},
                                                    nullptr,
                                                    nullptr,
                                                    "err",
                                                    "waiting for"},
                                           // The second submission's own entry line (3 bytes).
                                           WaitCase{"SubmitToAStoppedProvider",
                                                    Provider::Stopped,
                                                    {"-v", "session"},
                                                    "submit yy",
                                                    "submit x",
                                                    "err",
                                                    "submit submitToKmx 3 0"},
                                           WaitCase{"SetCallbackToAStoppedProvider",
                                                    Provider::Stopped,
                                                    {"-v", "session"},
                                                    "set-callback",
                                                    "submit x",
                                                    "err",
                                                    "set callback to kmx aidl E"}),
                         [](const ::testing::TestParamInfo<WaitCase>& info) {
                             return info.param.name;
                         });

// On a terminal, the time waited so far: for the lookup, and for a call the provider does not
// answer; both end when the provider comes (back).
class ProgressTest : public SignalTest, public ::testing::WithParamInterface<WaitCase> {};

TEST_P(ProgressTest, ShowsTheTimeWaitedOnATerminal) {
    const WaitCase& c = GetParam();
    auto sim = provider(c.provider);
    ChildOptions terminal;
    terminal.terminalStderr = true;
    terminal.pipeStdin = c.sessionLine != nullptr;
    auto client = startClient(c.args, "client", terminal);
    connectThenStop(c, *client, sim.get());
    if (c.sessionLine != nullptr) {
        ASSERT_TRUE(client->writeLine(c.sessionLine));
    }
    ASSERT_TRUE(waitForTerminalText(*client, " s (Ctrl-C stops)"))
            << client->terminalText() << readText(path("client.out"));
    EXPECT_THAT(client->terminalText(),
                ContainsRegex(std::string(c.readyText) + " [0-9]+\\.[0-9] s \\(Ctrl-C stops\\)"));
    if (c.provider == Provider::Stopped) {
        sim->signal(SIGCONT);
    } else {
        sim = startSim({});
    }
    if (c.sessionLine != nullptr) client->closeStdin();
    EXPECT_EQ(client->waitExit(patience()), 0) << client->terminalText();
    EXPECT_THAT(readText(path("client.out")), HasSubstr("reply: 1 byte \"x\""));
}

INSTANTIATE_TEST_SUITE_P(
        Waits, ProgressTest,
        ::testing::Values(WaitCase{"Lookup",
                                   Provider::None,
                                   {"--wait-timeout", "0", "submit", "x", "--text", "x"},
                                   nullptr,
                                   nullptr,
                                   "",
                                   "waiting for the provider service"},
                          WaitCase{"CallToAStoppedProvider",
                                   Provider::Stopped,
                                   {"session"},
                                   "submit x --text x",
                                   "submit w --text w",
                                   "",
                                   "waiting for the provider's answer"}),
        [](const ::testing::TestParamInfo<WaitCase>& info) { return info.param.name; });

// A tool started with Ctrl-C ignored (a script's background command) keeps ignoring it, as any
// command does: SIGINT, then SIGTERM, ends it on the SIGTERM. SIGINT goes first, so a tool
// that took it would end on it.
TEST_F(SignalTest, AToolStartedWithCtrlCIgnoredKeepsIgnoringIt) {
    ChildOptions ignoring;
    ignoring.interruptIgnored = true;
    auto sim = startSim({}, "sim", ignoring);
    auto client = startClient({"wait-death", "--timeout", "0"}, "client", ignoring);
    ASSERT_TRUE(waitForText(path("client.out"), "wait-death: watching", patience()))
            << readText(path("client.err"));
    // The client first: the provider's end would end its wait-death by itself.
    client->signal(SIGINT);
    client->signal(SIGTERM);
    EXPECT_EQ(client->waitExit(patience()), 128 + SIGTERM);
    EXPECT_THAT(readText(path("client.err")), HasSubstr("zubo-client: stopped by SIGTERM"));
    EXPECT_THAT(readText(path("client.err")), Not(HasSubstr("interrupted")));
    sim->signal(SIGINT);
    sim->signal(SIGTERM);
    EXPECT_EQ(sim->waitExit(patience()), 0);
    EXPECT_THAT(readText(path("sim.out")), HasSubstr("stopping on SIGTERM"));
}

TEST_F(SignalTest, StandaloneWaitDeathConnectsAndHearsTheDeath) {
    auto sim = startSim({});
    auto watcher = startClient({"wait-death"}, "watcher");
    ASSERT_TRUE(waitForText(
            path("watcher.out"),
            "wait-death: watching the provider service (pid " + std::to_string(sim->pid()) + ")",
            patience()))
            << readText(path("watcher.out")) << readText(path("watcher.err"));
    sim->signal(SIGKILL);
    EXPECT_EQ(watcher->waitExit(patience()), 0) << readText(path("watcher.err"));
    EXPECT_THAT(readText(path("watcher.out")), HasSubstr("wait-death: a death notice arrived"));
}

TEST_F(SignalTest, WaitDeathInASessionUsesTheRegistrationInForce) {
    auto sim = startSim({});
    auto session = startClient({"session"}, "session", pipedStdin());
    ASSERT_TRUE(session->writeLine("set-callback"));
    ASSERT_TRUE(waitForText(path("session.out"), "[done 1: exit 0]", patience()));
    ASSERT_TRUE(session->writeLine("wait-death --timeout 0"));
    ASSERT_TRUE(waitForText(path("session.out"), "wait-death: watching", patience()))
            << readText(path("session.out"));
    sim->signal(SIGKILL);
    ASSERT_TRUE(waitForText(path("session.out"), "[done 2: exit 0]", patience()))
            << readText(path("session.out"));
    EXPECT_THAT(readText(path("session.out")), Not(HasSubstr("registering the host callback")));
    EXPECT_EQ(countOf(readText(path("sim.out")), "registerCallback #"), 1u);
}

TEST_F(SignalTest, WaitDeathGivesUpAfterItsTimeout) {
    auto sim = startSim({});
    ToolResult result = runClient({"wait-death", "--timeout", "0.2"});
    EXPECT_EQ(result.status, 1);
    EXPECT_THAT(result.err, HasSubstr("no death notice arrived within 0.2 s"));
}

TEST_F(SignalTest, ListenWithoutReregisterEndsWhenNoRegistrationIsInForce) {
    auto sim = startSim({});
    auto listen = startClient({"listen"}, "listen");
    ASSERT_TRUE(waitForText(path("listen.out"), "listening for service requests", patience()));
    sim->signal(SIGKILL);
    EXPECT_EQ(listen->waitExit(patience()), 1);
    EXPECT_THAT(readText(path("listen.err")),
                HasSubstr("the provider service died and no registration is in force; listen "
                          "ends (--reregister registers again)"));

    std::string refusing = writeFile("s.json", R"({"refuseRegistrations": 1})");
    auto restarted = startSim({"--scenario", refusing}, "sim2");
    ToolResult refused = runClient({"listen"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_THAT(refused.err, HasSubstr("no registration in force"));
}

TEST_F(SignalTest, ListenReregisterKeepsTryingLessOftenUntilAccepted) {
    std::string refusing = writeFile("s.json", R"({"refuseRegistrations": 2})");
    auto sim = startSim({"--scenario", refusing});
    auto listen = startClient({"listen", "--reregister"}, "listen");
    ASSERT_TRUE(waitForText(path("listen.out"), "listening for service requests", patience()))
            << readText(path("listen.out"));
    std::string out = readText(path("listen.out"));
    EXPECT_EQ(countOf(out, "set-callback: -1"), 2u) << out;
    EXPECT_THAT(out, HasSubstr("registration failed; trying again in 0.2 s\n"));
    EXPECT_THAT(out, HasSubstr("registration failed; trying again in 0.4 s\n"));
    EXPECT_THAT(out, HasSubstr("set-callback: 1"));
    EXPECT_THAT(readText(path("sim.out")), HasSubstr("refused by the scenario (2 of 2)"));
}

// scripts/demo, run as a command is: in a process group of its own, its work folder in this
// test's folder, to be seen gone.
class DemoTest : public ToolsFixture {
  protected:
    // This process ignores Ctrl-C, as a test run started from a script's background job does:
    // the demo must be started as a command is, whatever the process starting it inherited.
    void SetUp() override {
        ToolsFixture::SetUp();
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGINT, &ignore, &inherited);
        ASSERT_EQ(mkdir(path("tmp").c_str(), 0700), 0);
    }
    void TearDown() override {
        sigaction(SIGINT, &inherited, nullptr);
        ToolsFixture::TearDown();
    }

    // Stand-in tools need no emulator in front of them: `emulated` false leaves it out.
    std::unique_ptr<ChildProcess> startDemo(const std::string& buildDir, bool emulated = true) {
        ChildOptions group;
        group.ownProcessGroup = true;
        group.emulated = false;
        const char* emulator = std::getenv("ZUBO_TEST_EMULATOR");
        const std::string kept = emulator != nullptr ? emulator : "";
        if (!emulated) unsetenv("ZUBO_TEST_EMULATOR");
        setenv("TMPDIR", path("tmp").c_str(), 1);
        auto demo = ChildProcess::start({ZUBO_DEMO_SCRIPT, "--ci", "--build-dir", buildDir},
                                        path("demo.out"), path("demo.err"), group);
        unsetenv("TMPDIR");
        if (!emulated && emulator != nullptr) setenv("ZUBO_TEST_EMULATOR", kept.c_str(), 1);
        return demo;
    }

    // Nothing the demo started outlives it, nor its work folder.
    void expectNothingLeft(ChildProcess& demo) {
        // (A sanitizer's helper of a tool stopped at its exit may take a moment to follow it.)
        EXPECT_TRUE(eventually([&] { return runningInGroup(demo.pid()).empty(); }, patience()))
                << "a process the demo started outlived it";
        // Only the demo's own folder counts: ThreadSanitizer puts a file of its own there
        // ("tsan.rodata.<pid>") that a tool stopped while it starts does not remove.
        std::string left;
        for (const auto& entry : std::filesystem::directory_iterator(path("tmp"))) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("zubo-demo.", 0) == 0) left += " " + name;
        }
        EXPECT_EQ(left, "") << "the demo left its work folder behind";
    }

    struct sigaction inherited = {};
};

TEST_F(DemoTest, ReadsInTheOrderItHappened) {
    auto demo = startDemo(ZUBO_BUILD_DIR);
    ASSERT_NE(demo, nullptr);
    EXPECT_EQ(demo->waitExit(patience()), 0) << readText(path("demo.err"));
    // The host is shown watching before the provider is said to be killed, and the death after.
    const std::string out = readText(path("demo.out"));
    size_t watching = out.find("wait-death: watching the provider service (pid ");
    size_t killed = out.find("provider killed");
    ASSERT_NE(watching, std::string::npos) << out;
    EXPECT_LT(out.find("session> wait-death"), watching) << out;
    EXPECT_LT(watching, killed) << out;
    EXPECT_LT(killed, out.find("death notice: zuboCameraProviderServiceDied")) << out;
    expectNothingLeft(*demo);
}

// scripts/demo stopped at one step or another: by Ctrl-C (SIGINT to its whole process group,
// which its tools get too), or by SIGTERM to the script alone, which must stop what it started
// itself. It stops at once (well within the time a step may wait for a tool), and nothing it
// started outlives it, nor its work folder.
struct DemoStopCase {
    const char* name;
    const char* step;  // the heading after which the signal comes
    int signal;
    bool toTheGroup;
    int status;
    const char* says;
};

void PrintTo(const DemoStopCase& c, std::ostream* os) {
    *os << c.name;
}

class DemoInterruptTest : public DemoTest, public ::testing::WithParamInterface<DemoStopCase> {};

TEST_P(DemoInterruptTest, StopsAtOnceWithEverythingItStarted) {
    const DemoStopCase& c = GetParam();
    auto demo = startDemo(ZUBO_BUILD_DIR);
    ASSERT_NE(demo, nullptr);
    ASSERT_TRUE(waitForText(path("demo.out"), c.step, patience()))
            << readText(path("demo.out")) << readText(path("demo.err"));
    auto sent = std::chrono::steady_clock::now();
    if (c.toTheGroup) {
        demo->signalGroup(c.signal);
    } else {
        demo->signal(c.signal);
    }
    EXPECT_EQ(demo->waitExit(patience()), c.status);
    EXPECT_LT(std::chrono::steady_clock::now() - sent, patience() / 4);
    expectNothingLeft(*demo);
    std::string all = readText(path("demo.out")) + readText(path("demo.err"));
    EXPECT_THAT(readText(path("demo.err")), HasSubstr(c.says));
    EXPECT_THAT(all, Not(HasSubstr("did not behave")));
    EXPECT_THAT(all, Not(HasSubstr("Killed")));
}

INSTANTIATE_TEST_SUITE_P(
        Steps, DemoInterruptTest,
        ::testing::Values(DemoStopCase{"AtStep1", "== 1.", SIGINT, true, 130, "demo: interrupted"},
                          DemoStopCase{"AtStep2", "== 2.", SIGINT, true, 130, "demo: interrupted"},
                          DemoStopCase{"AtStep4", "== 4.", SIGINT, true, 130, "demo: interrupted"},
                          DemoStopCase{"TermToTheScriptAtStep3", "== 3.", SIGTERM, false, 143,
                                       "demo: stopped by SIGTERM"}),
        [](const ::testing::TestParamInfo<DemoStopCase>& info) { return info.param.name; });

// The demo's clean-up, made slow by a provider that ignores SIGTERM and Ctrl-C (noting each): a
// stand-in whose host fails step 2, so that the demo cleans up after a failed step. The clean-up
// kills such a provider within seconds, and a signal during it (signal 0: none) ends the demo with
// its own status only once everything is stopped and the work folder gone.
class DemoCleanUpTest : public DemoTest, public ::testing::WithParamInterface<DemoStopCase> {
  protected:
    // A build folder with stand-in tools; the provider notes signals in signals.log beside it.
    std::string standInBuild() {
        const std::string tools = path("stand-in/tools");
        std::filesystem::create_directories(tools);
        writeFile("stand-in/tools/zubo-provider-sim",
                  "#!/bin/sh\n"
                  "log=\"${0%/*}/signals.log\"\n"
                  "trap 'echo TERM >>\"$log\"' TERM\n"
                  "trap 'echo INT >>\"$log\"' INT\n"
                  "echo 'zubo-provider-sim: ready'\n"
                  "while :; do sleep 0.1; done\n");
        writeFile("stand-in/tools/zubo-client",
                  "#!/bin/sh\necho 'zubo-client (stand-in): no provider here' >&2\nexit 1\n");
        for (const char* tool : {"zubo-provider-sim", "zubo-client"}) {
            chmod((tools + "/" + tool).c_str(), 0755);
        }
        return path("stand-in");
    }
};

TEST_P(DemoCleanUpTest, KillsAProviderThatIgnoresTermAndFinishesWhateverSignalComes) {
    const DemoStopCase& c = GetParam();
    auto demo = startDemo(standInBuild(), false);
    ASSERT_NE(demo, nullptr);
    // The clean-up has asked the provider to stop.
    ASSERT_TRUE(waitForText(path("stand-in/tools/signals.log"), "TERM", patience()))
            << readText(path("demo.out")) << readText(path("demo.err"));
    auto cleaning = std::chrono::steady_clock::now();
    if (c.signal != 0 && c.toTheGroup) demo->signalGroup(c.signal);
    if (c.signal != 0 && !c.toTheGroup) demo->signal(c.signal);
    EXPECT_EQ(demo->waitExit(patience()), c.status) << readText(path("demo.err"));
    EXPECT_LT(std::chrono::steady_clock::now() - cleaning, std::chrono::seconds(10))
            << "the clean-up did not kill the provider within seconds";
    expectNothingLeft(*demo);
    EXPECT_THAT(readText(path("demo.err")), HasSubstr("demo: step did not behave"));
    EXPECT_THAT(readText(path("demo.err")), HasSubstr(c.says));
    EXPECT_THAT(readText(path("demo.out")) + readText(path("demo.err")), Not(HasSubstr("Killed")));
}

INSTANTIATE_TEST_SUITE_P(
        Signals, DemoCleanUpTest,
        // No step: the signal comes during the clean-up.
        ::testing::Values(DemoStopCase{"NoSignal", "", 0, false, 1, "did not behave"},
                          DemoStopCase{"CtrlC", "", SIGINT, true, 130, "demo: interrupted"},
                          DemoStopCase{"TermToTheScript", "", SIGTERM, false, 143,
                                       "demo: stopped by SIGTERM"}),
        [](const ::testing::TestParamInfo<DemoStopCase>& info) { return info.param.name; });

}  // namespace
}  // namespace zubo::tools::testing
