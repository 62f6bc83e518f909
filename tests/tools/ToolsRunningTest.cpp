// What is running: list, info and dump, a simulator that will not silently take a live name, its
// counts, and scenario triggers that are not tied to one request.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <nlohmann/json.hpp>

#include "CameraProviderConnector.h"
#include "ToolsFixture.h"

namespace zubo::tools::testing {
namespace {

using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::Not;

// Runs the simulator and the client as child processes and checks what they print, log and exit
// with. A test starts one or more simulators, which publish a name in the test's folder, then
// drives them with client runs that end by themselves or with a session kept open over its stdin.
// A background child's output is read from a file called after its log name, such as
// path("sim.out"), so children started side by side need different log names. What happens
// asynchronously (a signal, a death link, a timer) is waited for up to patience() before the
// checks that depend on it.
constexpr const char* kInstance = kZuboCameraProviderInstance;

class ToolsRunningTest : public ToolsFixture {};

// Takes one name through three states: live, left behind, forgotten. The order matters, because
// the info lookup near the end removes the entry that the --all checks before it need.
TEST_F(ToolsRunningTest, ListShowsTheFolderAndEachLiveNameWithItsPidAndAllOfThemLeftBehind) {
    auto sim = startSim({});
    auto other = startSim({"--instance", "other/camera"}, "other");
    ToolResult result = runClient({"list"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr("registry folder: " + path("binder") + "\n"));
    // kInstance is a plain character pointer, so it is made a std::string before a literal can be
    // added to it.
    EXPECT_THAT(result.out, HasSubstr(std::string(kInstance) + "  live, pid " +
                                      std::to_string(sim->pid()) + "\n"));
    EXPECT_THAT(result.out,
                HasSubstr("other/camera  live, pid " + std::to_string(other->pid()) + "\n"));

    // Killed, it leaves its name behind: list shows what a device's service manager would (only
    // the live one), --all the name left behind too.
    other->signal(SIGKILL);
    // SIGKILL takes effect asynchronously. Listing before the process is known to be gone could
    // still find it live and count two services instead of one.
    ASSERT_TRUE(other->waitExit(patience()).has_value());
    ToolResult json = runClient({"list", "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    nlohmann::json listed = nlohmann::json::parse(json.out);
    EXPECT_EQ(listed["folder"], path("binder"));
    // The size is asserted, not just expected, because the next checks read entry 0 and mean
    // nothing if the list is empty.
    ASSERT_EQ(listed["services"].size(), 1u) << json.out;
    EXPECT_EQ(listed["services"][0]["instance"], kInstance);
    EXPECT_EQ(listed["services"][0]["pid"], sim->pid());
    ToolResult all = runClient({"list", "--all", "--json"});
    ASSERT_EQ(all.status, 0) << all.err;
    nlohmann::json everything = nlohmann::json::parse(all.out);
    // The name left behind is expected first although its simulator was started second, so the
    // entries do not come in the order of starting.
    ASSERT_EQ(everything["services"].size(), 2u) << all.out;
    EXPECT_EQ(everything["services"][0]["instance"], "other/camera");
    EXPECT_EQ(everything["services"][0]["live"], false);

    // One name only: exit 1 when nothing live serves it.
    ToolResult stale = runClient({"list", "--all", "--instance", "other/camera"});
    // Output and exit status answer different questions here: the stale entry is still printed,
    // but the status is 1 because only a live provider counts as success.
    EXPECT_EQ(stale.status, 1);
    EXPECT_THAT(stale.out,
                HasSubstr("other/camera  stale (left behind by a provider that is gone; a lookup "
                          "drops it)"));
    EXPECT_THAT(stale.out, Not(HasSubstr(kInstance)));

    // A lookup that meets it drops it, as a device's service manager has forgotten it.
    EXPECT_EQ(runClient({"info", "--instance", "other/camera"}).status, 1);
    // The two --all runs above both showed the entry, so listing alone leaves it in place. Only
    // the info lookup in between explains that it is gone now.
    ToolResult after = runClient({"list", "--all"});
    EXPECT_THAT(after.out, Not(HasSubstr("other/camera"))) << after.out;
}

// A provider that is stopped (SIGSTOP) is not gone: a device's service manager still lists it,
// its name is not taken from it without --replace, and what cannot reach it says it does not
// answer, not that it was left behind.
TEST_F(ToolsRunningTest, AStoppedProviderIsStillListedAndKeepsItsName) {
    auto sim = startSim({});
    // Asserted because the rest needs a process that exists but cannot answer. With a running one,
    // info would succeed and the checks below would say nothing about a stopped provider.
    ASSERT_TRUE(sim->stop(patience()));
    const std::string pid = std::to_string(sim->pid());
    ToolResult listed = runClient({"list"});
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_THAT(listed.out, HasSubstr(std::string(kInstance) + "  live, pid " + pid + "\n"));
    // list succeeds and info fails against the same stopped process: list needs no answer from the
    // provider, while info has to ask it.
    ToolResult info = runClient({"info"});
    EXPECT_EQ(info.status, 1);
    EXPECT_THAT(info.err, HasSubstr(std::string(kInstance) + " is published in " + path("binder") +
                                    " by pid " + pid + ", which does not answer"));
    EXPECT_EQ(info.out, "");
    // runSim waits for the process to end, which suits only a simulator that gives up. One that
    // took the name would go on serving, and the run would fail after patience().
    ToolResult second = runSim({});
    EXPECT_EQ(second.status, 1);
    EXPECT_THAT(second.err, HasSubstr("is already served by pid " + pid));
    // The same process goes on after SIGCONT. The submit that follows shows that neither the
    // failed info nor the refused second simulator has cost it its name.
    sim->signal(SIGCONT);
    EXPECT_EQ(runClient({"submit", "awake"}).status, 0);
}

// A provider stopped cleanly takes its name with it, unless another has taken the name over.
TEST_F(ToolsRunningTest, AStoppedProviderTakesItsNameWithItButNotOneTakenOver) {
    for (int stop : {SIGTERM, SIGINT}) {
        // Both turns run in one folder, so the signal's number goes into the log name to keep
        // their output files apart.
        auto sim = startSim({}, "stopped" + std::to_string(stop));
        sim->signal(stop);
        ASSERT_TRUE(sim->waitExit(patience()).has_value());
        ToolResult all = runClient({"list", "--all"});
        EXPECT_THAT(all.out, HasSubstr("(nothing published)")) << stop << all.out;
    }

    // The simulators of the loop have exited and taken the name with them, so this one starts
    // without --replace.
    auto first = startSim({});
    auto second = startSim({"--replace"}, "second");
    first->signal(SIGTERM);
    // waitExit gives an optional, so comparing it with 0 fails both for another exit status and
    // for a process that has not ended in time.
    EXPECT_EQ(first->waitExit(patience()), 0);
    ToolResult listed = runClient({"list", "--all"});
    // The first simulator has done its clean-up by now. Had it removed the name without checking
    // who holds it, this list would be empty and the second simulator could no longer be found.
    EXPECT_THAT(listed.out,
                HasSubstr(std::string(kInstance) + "  live, pid " + std::to_string(second->pid())))
            << listed.out;
    EXPECT_EQ(runClient({"submit", "still"}).status, 0);
    EXPECT_THAT(readText(path("second.out")), HasSubstr("\"still\" payload"));
}

// Checks the same answer twice, as text for people and as JSON for scripts.
TEST_F(ToolsRunningTest, InfoShowsTheInterfaceTheVersionStringAndTheLibraryLoaded) {
    auto sim = startSim({"--scenario", scenario("camera.json")});
    ToolResult result = runClient({"info"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr("pid: " + std::to_string(sim->pid())));
    EXPECT_THAT(result.out, ContainsRegex("interface: version 1, hash [0-9a-f]{40} \\(this "
                                          "client: version 1, hash [0-9a-f]{40}\\)"));
    // The version string depends on the scenario: a simulator started without one answers
    // "zubo-provider-sim 1", as the next test checks.
    EXPECT_THAT(result.out, HasSubstr("getVersionString: \"zubo camera simulator 1.0\""));
    EXPECT_THAT(result.out, ContainsRegex("library: /.*/libzubo.lor.zubocameraprovider.client.so"));

    ToolResult json = runClient({"info", "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    nlohmann::json info = nlohmann::json::parse(json.out);
    EXPECT_EQ(info["interfaceVersion"], 1);
    // The provider's hash is compared with the client's own, so a change of the interface that
    // reaches both needs no new value here.
    EXPECT_EQ(info["interfaceHash"], info["client"]["interfaceHash"]);
    EXPECT_EQ(info["versionString"], "zubo camera simulator 1.0");
    EXPECT_EQ(info["pid"], sim->pid());
}

// info takes the name to look up from --instance, while submit goes through the library. A
// simulator under another name therefore serves the first and is not found by the second.
TEST_F(ToolsRunningTest, AnotherInstanceServesInfoButNotTheLibrary) {
    auto sim = startSim({"--instance", "other/camera"});
    ToolResult info = runClient({"info", "--instance", "other/camera"});
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_THAT(info.out, HasSubstr("getVersionString: \"zubo-provider-sim 1\""));
    // A name nobody published is named with the folder, as the client's lookup does.
    ToolResult unknown = runClient({"info", "--instance", "missing/camera"});
    EXPECT_EQ(unknown.status, 1);
    EXPECT_THAT(unknown.err,
                HasSubstr("zubo-client: missing/camera is not published in " + path("binder")));
    EXPECT_EQ(unknown.out, "") << "a failed info printed part of an answer";
    // The library looks up the default name only.
    ToolResult submit = runClient({"--wait-timeout", "0.3", "submit", "x"});
    EXPECT_EQ(submit.status, 1);
    EXPECT_THAT(submit.err, HasSubstr(std::string(kInstance) + " is not published"));
}

// dump: the simulator's answer to binder's dump request (dumpsys on a device), as it changes.
TEST_F(ToolsRunningTest, DumpShowsTheSimulatorsStateAndWhatComesNext) {
    // The triggers are set out of reach so that they stay pending: 600000 ms is ten minutes, and
    // the two requests sent below reach neither 3 nor 10. A lower limit could make the simulator
    // send callbacks or exit in the middle of the test.
    std::string file = writeFile("s.json", R"({"description": "dump demo",
        "timers": [{"everyMs": 600000, "count": 3, "callbacks": [{"command": "tick"}]}],
        "onRequestCount": [{"afterRequests": 3, "callbacks": [{"command": "third"},
                                                              {"command": "stats"}]}],
        "die": {"how": "exit", "status": 5, "afterRequests": 10, "afterMs": 600000},
        "refuseRegistrations": 1})");
    auto sim = startSim({"--scenario", file});
    ToolResult before = runClient({"dump"});
    EXPECT_EQ(before.status, 0) << before.err;
    EXPECT_THAT(before.out, HasSubstr("zubo-provider-sim: " + std::string(kInstance) + ", pid " +
                                      std::to_string(sim->pid()) + ", serving for "));
    EXPECT_THAT(before.out, HasSubstr("\nscenario: " + file + " - dump demo\n"));
    EXPECT_THAT(before.out, HasSubstr("\ncounts: 0 requests, 0 registrations (0 host callbacks "
                                      "registered), 1 callback pending, 0 callbacks sent\n"));
    EXPECT_THAT(before.out, HasSubstr("\nhosts registered: 0\n"));
    EXPECT_THAT(before.out, ContainsRegex("\n  timer 1: every 600000 ms, tick 1 of 3 in [0-9]+ "
                                          "ms: \"tick\"\n"));
    EXPECT_THAT(before.out, HasSubstr("\n  onRequestCount: after request #3 (in 3 requests): "
                                      "\"third\", \"stats\"\n"));
    EXPECT_THAT(before.out, HasSubstr("\n  death: exit 5 after request #10 (in 10 requests)\n"));
    EXPECT_THAT(before.out, ContainsRegex("\n  death: exit 5 600000 ms after start-up \\(in "
                                          "[0-9]+ ms\\)\n"));
    EXPECT_THAT(before.out, HasSubstr("\n  registrations: the next 1 refused\n"));
    // The simulator logs who asked for the dump, which is the client process that has already
    // ended, so its pid comes from the ToolResult.
    EXPECT_THAT(readText(path("sim.out")),
                HasSubstr(" dump from pid " + std::to_string(before.pid) + ": "));

    // A host registers (once refused), two requests go: it all shows, and what came to pass no
    // longer does. A session can ask too.
    auto session = startClient({"session"}, "session", pipedStdin());
    // With refuseRegistrations at 1, the first set-callback is refused and the second accepted.
    // The session stays open so that its registration lasts: a host whose process ends is dropped.
    ASSERT_TRUE(session->writeLine("set-callback"));
    ASSERT_TRUE(session->writeLine("set-callback"));
    // The number after "done" counts the session's commands. Command 2 ending with 0 means that
    // the registration after the refused one went through.
    ASSERT_TRUE(waitForText(path("session.out"), "[done 2: exit 0]", patience()))
            << readText(path("session.out"));
    EXPECT_EQ(runClient({"submit", "x"}).status, 0);
    EXPECT_EQ(runClient({"submit", "y"}).status, 0);
    ASSERT_TRUE(session->writeLine("dump"));
    // The done line follows the command's output, so once it is there the whole dump can be read
    // from the file.
    ASSERT_TRUE(waitForText(path("session.out"), "[done 3: exit 0]", patience()))
            << readText(path("session.out"));
    std::string after = readText(path("session.out"));
    // Both set-callback calls count as registrations, but only the accepted one leaves a host
    // callback. The two submits come from processes of their own and still add to the same total,
    // which leaves 3 - 2 = 1 request to the callbacks and 10 - 2 = 8 to the death.
    EXPECT_THAT(after, HasSubstr("\ncounts: 2 requests, 2 registrations (1 host callback "
                                 "registered), "));
    EXPECT_THAT(after, HasSubstr("\nhosts registered: 1\n  host callback 1: pid " +
                                 std::to_string(session->pid()) + ", registered "));
    EXPECT_THAT(after, HasSubstr("\n  onRequestCount: after request #3 (in 1 request): "));
    EXPECT_THAT(after, HasSubstr("\n  death: exit 5 after request #10 (in 8 requests)\n"));
    // The first set-callback used up the only refusal, so the dump no longer announces one.
    EXPECT_THAT(after, Not(HasSubstr("registrations: the next")));
}

// A registered host whose process dies is dropped by its death link, as a real provider drops it,
// with no callback needed to find out: the log says so, and the dump lists only the host left.
TEST_F(ToolsRunningTest, ARegisteredHostThatDiesIsDroppedAndTheDumpSaysSo) {
    auto sim = startSim({});
    auto dying = startClient({"session"}, "dying", pipedStdin());
    ASSERT_TRUE(dying->writeLine("set-callback"));
    // Waiting here before the other session starts makes this host registration #1, the number the
    // log line below is expected to name.
    ASSERT_TRUE(waitForText(path("dying.out"), "[done 1: exit 0]", patience()))
            << readText(path("dying.out"));
    auto staying = startClient({"session"}, "staying", pipedStdin());
    ASSERT_TRUE(staying->writeLine("set-callback"));
    ASSERT_TRUE(waitForText(path("staying.out"), "[done 1: exit 0]", patience()))
            << readText(path("staying.out"));
    const std::string dyingPid = std::to_string(dying->pid());
    // SIGKILL leaves the client no chance to unregister, so only the death link can tell the
    // simulator.
    dying->signal(SIGKILL);
    ASSERT_TRUE(dying->waitExit(patience()).has_value());
    const std::string dropped = "host pid " + dyingPid +
                                " died: its host callback (registerCallback #1) dropped (1 "
                                "registered)";
    // The death notice can arrive later than the process's end seen by waitExit. Waiting for the
    // log line makes sure the host is already dropped when the dump is taken.
    ASSERT_TRUE(waitForText(path("sim.out"), dropped, patience())) << readText(path("sim.out"));
    EXPECT_THAT(readText(path("sim.out")),
                ContainsRegex(std::string(kTimestampPattern) + " host pid " + dyingPid + " died: "));

    ToolResult dump = runClient({"dump"});
    EXPECT_EQ(dump.status, 0) << dump.err;
    // The dump numbers the hosts that are left, starting from 1: the staying session registered
    // second but is shown as host callback 1. The log line above goes by the registration's number
    // instead.
    EXPECT_THAT(dump.out, ContainsRegex("\nhosts registered: 1 \\(1 dropped: its process "
                                        "died\\)\n  host callback 1: pid " +
                                        std::to_string(staying->pid()) + ", registered " +
                                        kTimestampPattern + "\n"));
    EXPECT_THAT(dump.out, Not(HasSubstr("pid " + dyingPid)));
    EXPECT_THAT(dump.out, HasSubstr("(1 host callback registered)"));
}

TEST_F(ToolsRunningTest, DumpAsksAnyInstanceAndSaysWhenNothingAnswers) {
    auto sim = startSim({"--instance", "other/camera"});
    ToolResult other = runClient({"dump", "--instance", "other/camera", "--", "-a"});
    EXPECT_EQ(other.status, 0) << other.err;
    EXPECT_THAT(other.out, HasSubstr("zubo-provider-sim: other/camera, pid "));
    EXPECT_THAT(other.out, HasSubstr("\nscenario: (built-in echo) - echo every request\n"));
    EXPECT_THAT(other.out, HasSubstr("\nnext scripted events: none\n"));
    // Only other/camera is published, so a dump without --instance asks for the default name and
    // finds nothing. The message goes to stderr and stdout stays empty.
    ToolResult missing = runClient({"dump"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_THAT(missing.err, HasSubstr("zubo-client: " + std::string(kInstance) +
                                       " is not published in " + path("binder")));
    EXPECT_EQ(missing.out, "");
}

// A dump the provider never finishes: it is stopped while the session's dump waits for it, then
// killed. The dump fails with the transport's status, exit 1, not a dump of nothing.
TEST_F(ToolsRunningTest, ADumpTheProviderDiesInFails) {
    auto sim = startSim({});
    ChildOptions terminal;
    terminal.pipeStdin = true;
    // The note that the client is waiting for the dump is looked for on the terminal, so stderr
    // has to be one.
    terminal.terminalStderr = true;
    auto session = startClient({"session"}, "session", terminal);
    // Connected first (the library keeps its connection): a stopped provider takes no new one.
    ASSERT_TRUE(session->writeLine("submit warm"));
    ASSERT_TRUE(waitForText(path("session.out"), "[done 1: exit 0]", patience()))
            << readText(path("session.out")) << session->terminalText();
    ASSERT_TRUE(sim->stop(patience()));
    ASSERT_TRUE(session->writeLine("dump"));
    // The kill must come after this note. Sent earlier, it could hit before the dump was under
    // way, and the test would check a failed start instead of a dump broken off.
    ASSERT_TRUE(waitForTerminalText(*session, "waiting for the provider's dump"))
            << session->terminalText();
    sim->signal(SIGKILL);
    // The submit was command 1, so the dump is command 2. The session itself goes on after the
    // failure and reports the command's status.
    ASSERT_TRUE(waitForText(path("session.out"), "[done 2: exit 1]", patience()))
            << readText(path("session.out")) << session->terminalText();
    EXPECT_THAT(session->terminalText(),
                HasSubstr("zubo-client: the provider's dump failed: STATUS_DEAD_OBJECT"));
}

TEST_F(ToolsRunningTest, ASecondSimulatorRefusesALiveNameUnlessToldToReplace) {
    auto first = startSim({});
    // This run ends by itself only because the simulator refuses to start.
    ToolResult refused = runSim({});
    EXPECT_EQ(refused.status, 1);
    EXPECT_THAT(refused.err,
                HasSubstr(std::string(kInstance) + " is already served by pid " +
                          std::to_string(first->pid()) + " (stop it first, or give --replace"));

    auto second = startSim({"--replace"}, "second");
    EXPECT_THAT(readText(path("second.out")),
                HasSubstr("taking " + std::string(kInstance) + " over from pid " +
                          std::to_string(first->pid())));
    ToolResult result = runClient({"submit", "hello"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_THAT(readText(path("second.out")), HasSubstr("\"hello\" payload"));
    // The first simulator has not been stopped, so its log could have shown the request. That it
    // does not proves that the name now leads to the second one alone.
    EXPECT_THAT(readText(path("sim.out")), Not(HasSubstr("\"hello\" payload")));
}

TEST_F(ToolsRunningTest, CountsOnSigusr1AndAtExit) {
    auto sim = startSim({"--scenario", scenario("camera.json")});
    EXPECT_EQ(runClient({"submit", "capture"}).status, 0);
    EXPECT_EQ(runClient({"set-callback"}).status, 0);
    sim->signal(SIGUSR1);
    // The signal is handled asynchronously, so the line is waited for before the log is read.
    ASSERT_TRUE(waitForText(path("sim.out"), "counts: ", patience()));
    // The text stops at the bracket because the number of registered hosts can vary: the
    // set-callback client has exited, and its host is dropped whenever its death is noticed.
    EXPECT_THAT(readText(path("sim.out")), HasSubstr("counts: 1 request, 1 registration ("));
    sim->signal(SIGTERM);
    EXPECT_EQ(sim->waitExit(patience()), 0);
    std::string out = readText(path("sim.out"));
    // The log already holds the counts written on SIGUSR1. Cutting it at the stop message makes
    // sure that the ones found here were written at exit.
    EXPECT_THAT(out.substr(out.find("stopping on SIGTERM")),
                HasSubstr("counts: 1 request, 1 registration ("));
}

// A death no single request causes: how the scenario words it, how many requests go first, and
// what the provider says and exits with.
struct DeathCase {
    // Becomes the last part of the test's name, so it must be unique among the cases and made of
    // letters, digits or underscores.
    const char* name;
    const char* scenario;
    // Submits sent before waiting for the end. It equals the scenario's afterRequests, or is 0
    // where time alone decides; one more submit would meet a dead provider and fail.
    int requests;
    const char* says;
    // The status as waitExit reports it: the exit code, or 128 plus the signal's number for a
    // process killed by one, so 128 + 6 = 134 for SIGABRT.
    int status;
};

// A class of its own, because TEST_P needs a fixture that also carries the parameter.
class ScheduledDeathTest : public ToolsFixture, public ::testing::WithParamInterface<DeathCase> {};

TEST_P(ScheduledDeathTest, DiesWhenTheScenarioSays) {
    auto sim = startSim({"--scenario", writeFile("s.json", GetParam().scenario)});
    for (int i = 0; i < GetParam().requests; ++i) {
        // The request that triggers the death must succeed too: with afterRequests at 2, the
        // second submit still gets its reply before the simulator exits with 5.
        EXPECT_EQ(runClient({"submit", "ping"}).status, 0) << i;
    }
    // No signal is sent, so the simulator has to end by itself.
    EXPECT_EQ(sim->waitExit(patience()), GetParam().status);
    EXPECT_THAT(readText(path("sim.out")), HasSubstr(GetParam().says));
    // Holds for the abort case as well. An abort runs no exit handlers, so the counts have to be
    // written before it.
    EXPECT_THAT(readText(path("sim.out")), HasSubstr("counts: "));
}

// The cases cover both triggers and both ways to die. 255 is the largest status that can be told
// apart, since a process's exit status keeps only eight bits and 256 would arrive as 0.
INSTANTIATE_TEST_SUITE_P(
        Triggers, ScheduledDeathTest,
        ::testing::Values(
                DeathCase{"AfterRequests",
                          R"({"die": {"how": "exit", "status": 5, "afterRequests": 2}})", 2,
                          "dying: exit 5 after request #2 (the scenario's afterRequests)", 5},
                DeathCase{"AfterTime", R"({"die": {"how": "exit", "status": 6, "afterMs": 300}})",
                          0, "dying: exit 6 300 ms after start-up", 6},
                DeathCase{"AbortAfterTime", R"({"die": {"how": "abort", "afterMs": 300}})", 0,
                          "dying: abort 300 ms after start-up", 128 + SIGABRT},
                DeathCase{"TheLargestExitStatus",
                          R"({"die": {"how": "exit", "status": 255, "afterRequests": 1}})", 1,
                          "dying: exit 255 after request #1", 255}),
        [](const ::testing::TestParamInfo<DeathCase>& info) { return info.param.name; });

// onRequestCount: after the reply to the N-th request, whatever its command, and only then.
TEST_F(ToolsRunningTest, CallbacksGoAfterTheNthRequest) {
    std::string file = writeFile("s.json", R"({"onRequestCount": [
        {"afterRequests": 2, "callbacks": [{"command": "second", "payload": "two"}]},
        {"afterRequests": 3, "callbacks": [{"command": "third"}, {"command": "third again"}]}]})");
    auto sim = startSim({"--scenario", file});
    auto listen = startClient({"listen"}, "listen");
    // The listener must be registered before the submits start, or the callback after request 2
    // would have no host to go to.
    ASSERT_TRUE(waitForText(path("listen.out"), "listening for service requests", patience()));
    for (const char* command : {"a", "b", "c", "d"}) {
        EXPECT_EQ(runClient({"submit", command}).status, 0) << command;
    }
    // This is the last callback the scenario sends, so once the listener shows it the others have
    // been sent as well.
    ASSERT_TRUE(waitForText(path("listen.out"), "callback \"third again\"", patience()))
            << readText(path("listen.out"));
    std::string out = readText(path("sim.out"));
    // Each callback line says when, to which host and why, as a request line does.
    const std::string to = "callback #1 to pid " + std::to_string(listen->pid());
    // Brackets are escaped because this is a regex. The payload "two" accounts for the 3 bytes,
    // and the host's answer checked next is empty.
    EXPECT_THAT(out, ContainsRegex(std::string(kTimestampPattern) + " " + to +
                                   " \\(after request #2\\): \"second\" payload 3 bytes \"two\""));
    EXPECT_THAT(out, ContainsRegex(std::string(kTimestampPattern) +
                                   " host answered #1: \"second\" payload 0 bytes"));
    size_t second = out.find(to);
    // Asserted because npos is the largest size_t: a missing callback line would otherwise pass
    // the "after the reply" check below.
    ASSERT_NE(second, std::string::npos) << out;
    EXPECT_GT(second, out.find("reply #2 ")) << "sent before the second request's reply";
    // Positions in the one log stand for order in time. The space after "#3" picks the request's
    // own line, since the scenario's note reads "request #3," with a comma.
    EXPECT_LT(second, out.find("request #3 ")) << out;
    EXPECT_THAT(out, HasSubstr("(after request #2, the scenario's onRequestCount sends 1 "
                               "callback)"));
    EXPECT_THAT(out, HasSubstr("(after request #3, the scenario's onRequestCount sends 2 "
                               "callbacks)"));
    EXPECT_EQ(countOf(out, "onRequestCount sends"), 2u) << "the fourth request sent some";
    // One callback after request 2 and two after request 3 make three, with none for requests 1
    // and 4.
    EXPECT_EQ(countOf(readText(path("listen.out")), "callback \""), 3u);
}

TEST_F(ToolsRunningTest, TimersSendRepeatedCallbacksToEveryRegisteredHost) {
    std::string file = writeFile("s.json", R"({"timers": [{"everyMs": 50, "callbacks": [
        {"command": "tick", "payload": "frame"}]}]})");
    auto sim = startSim({"--scenario", file});
    // Ticks with no host registered say so once, not once a tick.
    ASSERT_TRUE(waitForText(path("sim.out"), "further ticks are not sent", patience()));
    // The notice comes with the very first tick, as nobody is registered yet.
    EXPECT_THAT(readText(path("sim.out")),
                ContainsRegex(std::string(kTimestampPattern) +
                              " callback \"tick\" \\(timer 1, tick 1\\): no host callback "
                              "registered, not sent\n  \\(timer 1: further ticks"));
    auto listen = startClient({"listen"}, "listen");
    // The scenario gives the timer no count, so ticks keep coming and a listener that joins late
    // still gets three. "frame" is 5 bytes long.
    EXPECT_TRUE(waitForCount(path("listen.out"), "callback \"tick\": payload 5 bytes", 3, patience()))
            << readText(path("listen.out"));
    // Checked only after the listener has had its ticks, so the timer has fired several times and
    // the notice had the chance to appear again.
    EXPECT_EQ(countOf(readText(path("sim.out")), "further ticks are not sent"), 1u);
}

// Quiet, a busy simulator writes one line a second with the rates and counts, not one per call;
// what changes its state (a host dropped) is still said.
TEST_F(ToolsRunningTest, QuietShowsRatesOnceASecondInsteadOfALinePerCall) {
    auto sim = startSim({"--quiet"});
    for (const char* command : {"a", "b", "c"}) {
        EXPECT_EQ(runClient({"submit", command}).status, 0) << command;
    }
    // The host ends after registering: its death link drops it.
    ToolResult registered = runClient({"set-callback"});
    EXPECT_EQ(registered.status, 0) << registered.err;
    // The leading semicolon belongs to the rates line. An earlier one may show fewer calls, so the
    // wait is for one whose totals include all three submits and the registration.
    ASSERT_TRUE(waitForText(path("sim.out"), "; counts: 3 requests, 1 registration (", patience()))
            << readText(path("sim.out"));
    // The host's death may be noticed before or after that rates line, so it gets a wait of its
    // own.
    ASSERT_TRUE(waitForText(
            path("sim.out"),
            "host pid " + std::to_string(registered.pid) + " died: its host callback", patience()))
            << readText(path("sim.out"));
    std::string out = readText(path("sim.out"));
    // The rates are matched as digits only, because how the calls spread over the seconds differs
    // from run to run.
    EXPECT_THAT(out, ContainsRegex(std::string(kTimestampPattern) +
                                   " rates over the last [0-9]+\\.[0-9] s: [0-9]+ requests/s, "
                                   "[0-9]+ registrations/s, [0-9]+ callbacks sent/s; counts: "));
    EXPECT_THAT(out, Not(HasSubstr("request #")));
    EXPECT_THAT(out, Not(HasSubstr("reply #")));
    // "from" is needed here: the line about the dropped host, which quiet mode keeps, also
    // contains "registerCallback #1".
    EXPECT_THAT(out, Not(HasSubstr("registerCallback #1 from")));
    EXPECT_THAT(out, HasSubstr("zubo-provider-sim: ready"));
}

}  // namespace
}  // namespace zubo::tools::testing
