// The tools' main paths, one per subcommand, through their command lines: the simulator runs a
// scenario in one process, the client drives the real library against it from another.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdlib>

#include "CameraProviderConnector.h"
#include "ToolsFixture.h"
#include "TransactionSize.h"

namespace zubo::tools::testing {
namespace {

using ::testing::AllOf;
using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::Not;

class ToolsEndToEndTest : public ToolsFixture {};

TEST_F(ToolsEndToEndTest, SubmitPrintsReplyBytesAndWhatTheReplyDescriptorLeadsTo) {
    auto sim = startSim({"--scenario", scenario("camera.json")});
    ToolResult result = runClient({"submit", "capture", "--text", "exposure=10ms"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr("reply: 19 bytes \"captured frame 0002\"\n"));
    EXPECT_THAT(result.out,
                HasSubstr("reply fd0: 51 bytes \"frame 0002: 4x2 grey pixels 11 21 31 41 51 61 "
                          "71 81\"\n"));
    // Each request line says when, and which host process sent it.
    EXPECT_THAT(readText(path("sim.out")),
                ContainsRegex(std::string(kTimestampPattern) + " request #1 from pid " +
                              std::to_string(result.pid) +
                              ": \"capture\" payload 13 bytes \"exposure=10ms\", 0 fds"));
}

TEST_F(ToolsEndToEndTest, SubmitReplyFromAFileDescriptorAndBase64Payload) {
    auto sim = startSim({"--scenario", scenario("camera.json")});
    ToolResult result = runClient({"submit", "getCalibration"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr("reply: 14 bytes \"calibration v3\"\n"));
    EXPECT_THAT(result.out, HasSubstr("reply fd0: 55 bytes \"lens-shading: 1.00"));
}

TEST_F(ToolsEndToEndTest, SubmitToEchoSendsHexPayloadAndDescriptorAndWritesTheReplyToAFile) {
    auto sim = startSim({});
    std::string passed = writeFile("passed.txt", "host's own descriptor");
    ToolResult result = runClient(
            {"submit", "ping", "--hex", "00 01 ff 7f", "--fd", passed, "--out", path("reply.bin")});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr("reply: 4 bytes 00 01 ff 7f\n"));
    EXPECT_THAT(result.out, HasSubstr("wrote 4 bytes to " + path("reply.bin")));
    EXPECT_EQ(readText(path("reply.bin")), std::string("\x00\x01\xff\x7f", 4));
    EXPECT_THAT(readText(path("sim.out")),
                HasSubstr(": \"ping\" payload 4 bytes 00 01 ff 7f, 1 fd; fd0: 21 bytes "
                          "\"host's own descriptor\""));
    // The echo's descriptor comes back as a new descriptor of the same file.
    EXPECT_THAT(result.out, HasSubstr("reply fd0: 21 bytes \"host's own descriptor\"\n"));
}

// The room the tools name for a payload, read from their refusal of one as big as a whole
// transaction; 0 if they named none.
size_t roomNamedIn(const std::string& message) {
    const std::string said = "its payload may hold at most ";
    size_t at = message.find(said);
    return at == std::string::npos ? 0
                                   : std::strtoul(message.c_str() + at + said.size(), nullptr, 10);
}

// The most that the client lets through goes through, and one byte more is refused before
// anything is sent, naming the limit: the tools' count of a transaction is the transport's.
TEST_F(ToolsEndToEndTest, TheLargestRequestThatFitsGoesThroughAndOneByteMoreIsRefused) {
    auto sim = startSim({});
    writeFile("limit.bin", std::string(TransactionSize::kLimit, 'x'));
    ToolResult refused = runClient({"submit", "capture", "--file", path("limit.bin")});
    EXPECT_EQ(refused.status, 2);
    size_t room = roomNamedIn(refused.err);
    ASSERT_GT(room, TransactionSize::kLimit - 1024) << refused.err;

    writeFile("room.bin", std::string(room, 'r'));
    ToolResult fits = runClient({"submit", "capture", "--file", path("room.bin")});
    EXPECT_EQ(fits.status, 0) << fits.err;
    EXPECT_THAT(fits.out, HasSubstr("reply: " + std::to_string(room) + " bytes \"rrrr"));

    writeFile("over.bin", std::string(room + 1, 'r'));
    ToolResult over = runClient({"submit", "capture", "--file", path("over.bin")});
    EXPECT_EQ(over.status, 2);
    EXPECT_THAT(over.err, HasSubstr("zubo-client: the request does not fit: it takes "));
    EXPECT_THAT(over.err, HasSubstr(" bytes, over the limit of one binder transaction (1040384 "
                                    "bytes): its payload may hold at most " +
                                    std::to_string(room) + " bytes"));
    EXPECT_EQ(countOf(readText(path("sim.out")), "request #"), 1u) << "a refused request was sent";
}

// With descriptors, each counted as the transport counts it: the room the client names with the
// most descriptors a transaction carries goes through, and one byte more, or one descriptor more,
// is refused before anything is sent.
TEST_F(ToolsEndToEndTest, TheLargestRequestWithTheMostDescriptorsGoesThroughAndOneMoreIsRefused) {
    auto sim = startSim({});
    const std::string fd = writeFile("fd.txt", "one of many");
    auto withFds = [&](std::vector<std::string> args, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            args.push_back("--fd");
            args.push_back(fd);
        }
        return args;
    };
    const size_t most = TransactionSize::kMaxDescriptors;
    writeFile("limit.bin", std::string(TransactionSize::kLimit, 'x'));
    ToolResult refused = runClient(withFds({"submit", "capture", "--file", path("limit.bin")}, most));
    EXPECT_EQ(refused.status, 2);
    size_t room = roomNamedIn(refused.err);
    ASSERT_GT(room, TransactionSize::kLimit - 32 * most) << refused.err;

    writeFile("room.bin", std::string(room, 'r'));
    ToolResult fits = runClient(withFds({"submit", "capture", "--file", path("room.bin")}, most));
    EXPECT_EQ(fits.status, 0) << fits.err;
    EXPECT_THAT(fits.out, HasSubstr("reply: " + std::to_string(room) + " bytes \"rrrr"));
    EXPECT_THAT(fits.out, HasSubstr("reply fd" + std::to_string(most - 1) +
                                    ": 11 bytes \"one of many\"\n"));

    writeFile("over.bin", std::string(room + 1, 'r'));
    ToolResult over = runClient(withFds({"submit", "capture", "--file", path("over.bin")}, most));
    EXPECT_EQ(over.status, 2);
    EXPECT_THAT(over.err, HasSubstr("its payload may hold at most " + std::to_string(room)));

    ToolResult oneMore = runClient(withFds({"submit", "capture"}, most + 1));
    EXPECT_EQ(oneMore.status, 2);
    EXPECT_THAT(oneMore.err, HasSubstr("zubo-client: the request does not fit: it carries 254 "
                                       "descriptors, more than the 253 one binder transaction "
                                       "may carry"));
    EXPECT_EQ(countOf(readText(path("sim.out")), "request #"), 1u) << "a refused request was sent";
}

// The same for a scenario's reply: the most the simulator loads reaches the host.
TEST_F(ToolsEndToEndTest, TheLargestReplyAScenarioMayHoldReachesTheHost) {
    writeFile("limit.bin", std::string(TransactionSize::kLimit, 'x'));
    auto scenarioOf = [&](const std::string& payloadFile) {
        return writeFile("s.json", R"({"requests": {"capture": {"reply": {"payload": {"file": ")" +
                                           payloadFile + R"("}}}}})");
    };
    ToolResult refused = runSim({"--scenario", scenarioOf("limit.bin")});
    EXPECT_EQ(refused.status, 2);
    size_t room = roomNamedIn(refused.err);
    ASSERT_GT(room, TransactionSize::kLimit - 1024) << refused.err;

    writeFile("over.bin", std::string(room + 1, 'r'));
    ToolResult over = runSim({"--scenario", scenarioOf("over.bin")});
    EXPECT_EQ(over.status, 2);
    EXPECT_THAT(over.err, HasSubstr("requests.capture.reply: the reply takes "));
    EXPECT_THAT(over.err, HasSubstr("its payload may hold at most " + std::to_string(room)));

    writeFile("room.bin", std::string(room, 'r'));
    auto sim = startSim({"--scenario", scenarioOf("room.bin")});
    ToolResult reply = runClient({"submit", "capture"});
    EXPECT_EQ(reply.status, 0) << reply.err;
    EXPECT_THAT(reply.out, HasSubstr("reply: " + std::to_string(room) + " bytes \"rrrr"));
}

TEST_F(ToolsEndToEndTest, SetCallbackRegistersWithTheService) {
    auto sim = startSim({});
    ToolResult result = runClient({"set-callback"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr("set-callback: 1 (a callback registration is in force)"));
    EXPECT_THAT(readText(path("sim.out")),
                HasSubstr("registerCallback #1 from pid " + std::to_string(result.pid) +
                          ": host callback registered"));
}

TEST_F(ToolsEndToEndTest, HasCallbackInAProcessThatNeverRegisteredAnswersMinusOne) {
    auto sim = startSim({});
    ToolResult result = runClient({"has-callback"});
    EXPECT_EQ(result.status, 1);
    EXPECT_THAT(result.out, HasSubstr("has-callback: -1 (no callback registration in force)"));
}

TEST_F(ToolsEndToEndTest, ListenAnswersServiceCallbacksAndRegistersAgainAfterADeath) {
    auto sim = startSim({"--scenario", scenario("camera.json")});
    std::string answerFile = writeFile("answer.txt", "host answer file");
    auto listen = startClient(
            {"listen", "--reregister", "--reply-text", "ack", "--reply-fd", answerFile}, "listen");
    ASSERT_TRUE(waitForText(path("sim.out"), "host answered #1", patience()))
            << readText(path("sim.out")) << readText(path("listen.err"));
    EXPECT_THAT(readText(path("sim.out")),
                HasSubstr("host answered #1: \"frameReady\" payload 3 bytes \"ack\", 1 fd; fd0: 16 "
                          "bytes \"host answer file\", result 0"));
    ASSERT_TRUE(waitForText(path("listen.out"), "  answered #1: \"frameReady\"", patience()));
    // Each request it is sent says when, its number and the provider's pid, as the provider's
    // lines do; its answer the same number.
    const std::string from = " from pid " + std::to_string(sim->pid()) + ": ";
    EXPECT_THAT(readText(path("listen.out")),
                AllOf(HasSubstr("set-callback: 1"),
                      ContainsRegex(std::string("\n") + kTimestampPattern + " callback #1" + from +
                                    "\"frameReady\" payload 16 bytes \"frame 0001 ready\", 1 fd; "
                                    "fd0: 51 bytes"),
                      HasSubstr("\n  answered #1: \"frameReady\" payload 3 bytes \"ack\", 1 fd\n")));

    // A service request triggered by another host reaches the listening one too.
    EXPECT_EQ(runClient({"submit", "capture"}).status, 0);
    ASSERT_TRUE(waitForText(path("listen.out"),
                            " callback #2" + from + "\"captureStats\" payload 4 bytes 00 02 7f ff",
                            patience()))
            << readText(path("listen.out"));

    sim->signal(SIGKILL);
    ASSERT_TRUE(sim->waitExit(patience()).has_value());
    ASSERT_TRUE(waitForText(path("listen.out"), "has-callback: -1", patience()))
            << readText(path("listen.out"));
    EXPECT_THAT(readText(path("listen.out")),
                ContainsRegex(std::string(kTimestampPattern) +
                              " death notice: zuboCameraProviderServiceDied"));

    auto restarted = startSim({"--scenario", scenario("camera.json")}, "sim2");
    ASSERT_TRUE(waitForText(path("sim2.out"), "host answered #1", patience()))
            << readText(path("listen.out"));
    EXPECT_EQ(countOf(readText(path("listen.out")), "set-callback: 1"), 2u);

    listen->signal(SIGINT);
    EXPECT_EQ(listen->waitExit(patience()), 130);
    EXPECT_THAT(readText(path("listen.err")), HasSubstr("zubo-client: interrupted"));
}

TEST_F(ToolsEndToEndTest, SessionIsOneHostAcrossAServiceDeath) {
    auto sim = startSim({});
    auto session = startClient({"session"}, "session", pipedStdin());
    ASSERT_TRUE(session->writeLine("set-callback"));
    ASSERT_TRUE(waitForText(path("session.out"), "[done 1: exit 0]", patience()));
    ASSERT_TRUE(session->writeLine("has-callback"));
    ASSERT_TRUE(waitForText(path("session.out"), "[done 2: exit 0]", patience()))
            << readText(path("session.out"));
    sim->signal(SIGKILL);
    ASSERT_TRUE(session->writeLine("wait-death"));
    ASSERT_TRUE(waitForText(path("session.out"), "[done 3: exit 0]", patience()))
            << readText(path("session.out"));
    ASSERT_TRUE(session->writeLine("has-callback"));
    ASSERT_TRUE(waitForText(path("session.out"), "[done 4: exit 1]", patience()))
            << readText(path("session.out"));
    auto restarted = startSim({}, "sim2");
    ASSERT_TRUE(session->writeLine("submit again --text 'two words'"));
    ASSERT_TRUE(waitForText(path("session.out"), "[done 5: exit 0]", patience()))
            << readText(path("session.out"));
    EXPECT_THAT(readText(path("session.out")), HasSubstr("reply: 9 bytes \"two words\""));
    session->closeStdin();
    EXPECT_EQ(session->waitExit(patience()), 0);
}

TEST_F(ToolsEndToEndTest, RequestToAProviderThatDiesInTheCallFailsAndSaysWhy) {
    auto sim = startSim({"--scenario", scenario("crash.json")});
    ToolResult result = runClient({"submit", "dieInCall"});
    EXPECT_EQ(result.status, 1);
    // The library's own error line shows without --verbose, then why, with the status by name:
    // the library's reason, or from a library that gives none the client's look at the provider.
    // (The line names the proxy held at that moment: null once the death notice has run.)
    EXPECT_THAT(result.err, HasSubstr(" E RQS-CamProConn: submit to kmx aidl failed "));
    EXPECT_THAT(result.err, ContainsRegex("\nzubo-client: [^\n]*STATUS_DEAD_OBJECT"));
    // No reply line: an empty successful reply is "reply: no bytes", and this is not one.
    EXPECT_THAT(result.out, Not(HasSubstr("reply")));
    EXPECT_EQ(sim->waitExit(patience()), 4);
}

TEST_F(ToolsEndToEndTest, ProviderAbortsAfterReplyingWhenTheScenarioSaysSo) {
    auto sim = startSim({"--scenario", scenario("crash.json")});
    ToolResult result = runClient({"submit", "crash"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr("reply: 12 bytes \"crashing now\""));
    EXPECT_EQ(sim->waitExit(patience()), 128 + SIGABRT);
}

TEST_F(ToolsEndToEndTest, ClientGivesUpWhenTheServiceIsNotPublishedAndNamesTheFolder) {
    ToolResult result = runClient({"--wait-timeout", "0.3", "submit", "capture"});
    EXPECT_EQ(result.status, 1);
    EXPECT_THAT(result.err, HasSubstr("is not published in " + path("binder") +
                                      " (waited 0.3 s; see --wait-timeout)"));
    // Every subcommand that needs the service gives up in one line that says why.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"submit", "x"},
                                                 {"set-callback"},
                                                 {"listen"},
                                                 {"listen", "--reregister"},
                                                 {"info"}}) {
        std::vector<std::string> words{"--wait-timeout", "0.3"};
        words.insert(words.end(), args.begin(), args.end());
        ToolResult alone = runClient(words);
        EXPECT_EQ(alone.status, 1) << args[0];
        EXPECT_THAT(alone.err, HasSubstr("is not published in " + path("binder"))) << args[0];
        EXPECT_EQ(countOf(alone.err, "\n"), 1u) << alone.err;
    }
    // wait-death's one wait is its --timeout, the lookup for its registration included.
    ToolResult watch = runClient({"wait-death", "--timeout", "0.3"});
    EXPECT_EQ(watch.status, 1);
    EXPECT_EQ(watch.err, "zubo-client: the provider service " + std::string(kZuboCameraProviderInstance) +
                                 " is not published in " + path("binder") +
                                 " (waited 0.3 s; see --timeout)\n");

    // A name left behind by a provider that was killed is dropped by the lookup that meets it,
    // and the name is then simply not published, as on a device.
    auto sim = startSim({});
    sim->signal(SIGKILL);
    ASSERT_TRUE(sim->waitExit(patience()).has_value());
    ToolResult stale = runClient({"--wait-timeout", "0.3", "submit", "capture"});
    EXPECT_EQ(stale.status, 1);
    EXPECT_THAT(stale.err, HasSubstr(std::string(kZuboCameraProviderInstance) +
                                     " is not published in " + path("binder")));
}

TEST_F(ToolsEndToEndTest, LogLinesAreLogcatThreadtimeAndFilteredAsAndroidLogTags) {
    // The simulator takes --verbose as the client does.
    auto sim = startSim({"--verbose", "--verbose"});
    ToolResult verbose = runClient({"--verbose", "submit", "ping"});
    EXPECT_EQ(verbose.status, 0);
    // date time pid tid priority tag: message
    EXPECT_THAT(verbose.err,
                ContainsRegex(std::string(kTimestampPattern) + " +" + std::to_string(verbose.pid) +
                              " +[0-9]+ D RQS-CamProConn: submit submitToKmx 5 0"));
    ToolResult quiet = runClient({"submit", "ping"});
    EXPECT_EQ(quiet.status, 0);
    EXPECT_THAT(quiet.err, Not(HasSubstr("RQS-CamProConn")));
    // The same lines through a filter, written as logcat takes them: the library's debug lines,
    // nothing of other tags; a bare tag is that tag at every priority.
    for (const char* filters : {"RQS-CamProConn:D *:S", "RQS-CamProConn:D,*:S", "RQS-CamProConn"}) {
        ToolResult filtered = runClient({"--log", filters, "submit", "ping"});
        EXPECT_EQ(filtered.status, 0) << filters;
        EXPECT_THAT(filtered.err, HasSubstr(" D RQS-CamProConn: submit to kmx aidl X")) << filters;
    }
    setenv("ANDROID_LOG_TAGS", "RQS-CamProConn:D", 1);
    ToolResult fromEnvironment = runClient({"submit", "ping"});
    unsetenv("ANDROID_LOG_TAGS");
    EXPECT_THAT(fromEnvironment.err, HasSubstr(" D RQS-CamProConn: submit to kmx aidl X"));
}

// -v takes logcat's formats in both tools; the habit of -vv for verbosity gets a line that says
// what to write instead.
TEST_F(ToolsEndToEndTest, LogLinesComeInTheFormatMinusVNames) {
    auto sim = startSim({"-v", "time", "--verbose", "--scenario", scenario("camera.json")});
    ToolResult brief = runClient({"-v", "brief", "--verbose", "submit", "ping"});
    EXPECT_EQ(brief.status, 0) << brief.err;
    EXPECT_THAT(brief.err, ContainsRegex("D/RQS-CamProConn\\( *" + std::to_string(brief.pid) +
                                         "\\): submit to kmx aidl X\n"));
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-vv", "list"}, {"-v", "verbose", "list"}}) {
        ToolResult habit = runClient(args);
        EXPECT_EQ(habit.status, 2) << args[0];
        EXPECT_THAT(habit.err, HasSubstr("is not a log format: -v takes brief, long, process, "
                                         "raw, tag, thread, threadtime (the default) or time, and "
                                         "the modifier color, as logcat's -v does (verbosity is "
                                         "--verbose)"));
    }
    ToolResult simHabit = runSim({"-vv"});
    EXPECT_EQ(simHabit.status, 2);
    EXPECT_THAT(simHabit.err, HasSubstr("zubo-provider-sim: -v: 'v' is not a log format"));
    // The simulator's own lines are not log lines: only the binder runtime's follow -v.
    sim->signal(SIGTERM);
    ASSERT_EQ(sim->waitExit(patience()), 0);
    EXPECT_THAT(readText(path("sim.out")),
                ContainsRegex(std::string(kTimestampPattern) + " request #1 from pid"));
}

// ANDROID_LOG_TAGS, then --verbose (once or twice), then --log: each adjusts what the one before
// chose.
TEST_F(ToolsEndToEndTest, VerbosityAndFiltersApplyInTheirOrder) {
    auto sim = startSim({});
    const std::string debugLine = " D RQS-CamProConn: submit to kmx aidl X";
    setenv("ANDROID_LOG_TAGS", "RQS-CamProConn:S", 1);
    ToolResult overEnvironment = runClient({"--verbose", "submit", "ping"});
    unsetenv("ANDROID_LOG_TAGS");
    EXPECT_THAT(overEnvironment.err, HasSubstr(debugLine))
            << "--verbose comes after ANDROID_LOG_TAGS";
    ToolResult silenced = runClient({"--verbose", "--log", "RQS-CamProConn:S", "submit", "ping"});
    EXPECT_THAT(silenced.err, Not(HasSubstr("RQS-CamProConn"))) << "--log comes after --verbose";

    // One --verbose is the library's tag only, two every tag (a library stand-in logs under
    // another).
    const std::string otherTag = " I zubo-test-other: a line of another tag";
    ToolResult library =
            runClient({"--verbose", "--library", ZUBO_OTHER_THREAD_ERROR_LIBRARY, "submit", "x"});
    EXPECT_THAT(library.err, Not(HasSubstr(otherTag)));
    ToolResult everyTag =
            runClient({"--verbose", "--verbose", "--library", ZUBO_OTHER_THREAD_ERROR_LIBRARY,
                       "submit", "x"});
    EXPECT_THAT(everyTag.err, HasSubstr(otherTag));
}

TEST_F(ToolsEndToEndTest, ClientReportsALibraryThatCannotBeLoaded) {
    ToolResult flag = runClient({"--library", path("missing.so"), "has-callback"});
    EXPECT_EQ(flag.status, 1);
    EXPECT_THAT(flag.err, HasSubstr("zubo-client: cannot load " + path("missing.so")));

    // The environment variable names the library when --library is not given.
    setenv("ZUBO_CLIENT_LIBRARY", path("also-missing.so").c_str(), 1);
    ToolResult variable = runClient({"has-callback"});
    unsetenv("ZUBO_CLIENT_LIBRARY");
    EXPECT_EQ(variable.status, 1);
    EXPECT_THAT(variable.err, HasSubstr("zubo-client: cannot load " + path("also-missing.so")));

    // A FIFO is refused, not waited on by the loader, by every subcommand that loads it; so are
    // a folder and a device.
    ASSERT_EQ(mkfifo(path("lib.fifo").c_str(), 0600), 0);
    for (const char* subcommand : {"has-callback", "info"}) {
        ToolResult fifo = runClient({"--library", path("lib.fifo"), subcommand});
        EXPECT_EQ(fifo.status, 1) << subcommand;
        EXPECT_THAT(fifo.err, HasSubstr(": " + path("lib.fifo") + ": a FIFO, not a regular file"))
                << subcommand;
    }
    ToolResult folderAsLibrary = runClient({"--library", folder, "has-callback"});
    EXPECT_EQ(folderAsLibrary.status, 1);
    EXPECT_THAT(folderAsLibrary.err, HasSubstr(": " + folder + ": a folder, not a regular file"));
    // A name without a slash (the loader's search) that names a folder here, with a slash or not.
    ChildOptions here;
    here.directory = folder;
    for (const char* name : {"binder", "binder/"}) {
        ToolResult bare = runClient({"--library", name, "has-callback"}, here);
        EXPECT_EQ(bare.status, 1) << name;
        EXPECT_THAT(bare.err, HasSubstr("zubo-client: cannot load " + std::string(name) + ": " +
                                        name + ": a folder, not a regular file"));
    }
    ToolResult deviceAsLibrary = runClient({"--library", "/dev/zero", "has-callback"});
    EXPECT_EQ(deviceAsLibrary.status, 1);
    EXPECT_THAT(deviceAsLibrary.err,
                HasSubstr(": /dev/zero: a character device, not a regular file"));

    // list needs no library; info reports it among its problems.
    ToolResult list = runClient({"--library", path("missing.so"), "list"});
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_EQ(list.err, "");
    ToolResult info = runClient({"--library", path("missing.so"), "info"});
    EXPECT_EQ(info.status, 1);
    EXPECT_THAT(info.err, HasSubstr("zubo-client: the client library is not loaded: "));
    EXPECT_EQ(info.out, "") << "a failed info printed part of an answer";
}

TEST_F(ToolsEndToEndTest, TheSimulatorAndTheTestsEchoLogLinesInTheSameFormat) {
    // A reply too big for one transaction (with this request's long command): the stand-in in
    // the simulator logs why it cannot send it, on a binder thread.
    writeFile("reply.bin", std::string(TransactionSize::kLimit - 300, 'x'));
    auto sim = startSim({"--verbose", "--scenario", writeFile("s.json", R"({"default": {"reply": {
        "payload": {"file": "reply.bin"}}}})")});
    EXPECT_EQ(runClient({"submit", std::string(400, 'c')}).status, 1);
    ASSERT_TRUE(waitForText(path("sim.err"), "E binder_ndk: reply of", patience()))
            << readText(path("sim.err"));
    EXPECT_THAT(readText(path("sim.err")),
                ContainsRegex(std::string(kTimestampPattern) + " +" + std::to_string(sim->pid()) +
                              " +[0-9]+ E binder_ndk: reply of [0-9]+ bytes and 0 objects is over "
                              "the limit"));

    // A test's captured lines, echoed through a filter: B's warning, nothing of A.
    setenv("ZUBO_LOG_ECHO", "B:W A:S", 1);
    ToolResult test =
            run(ZUBO_LOG_CAPTURE_TEST, {"--gtest_filter=LogCaptureTest.KeepsOrderAndFiltersByTag"});
    unsetenv("ZUBO_LOG_ECHO");
    EXPECT_EQ(test.status, 0) << test.out;
    EXPECT_THAT(test.err, ContainsRegex(std::string(kTimestampPattern) + " +" +
                                        std::to_string(test.pid) + " +[0-9]+ W B       : two"));
    EXPECT_THAT(test.err, Not(HasSubstr(": one")));
}

// A signal, whether it comes while a host waits for a delayed reply, and the exit status: Ctrl-C
// interrupts (130), SIGTERM is a requested stop (0).
struct StopCase {
    const char* name;
    int signal;
    bool duringADelayedReply;
    int status;
};

void PrintTo(const StopCase& c, std::ostream* os) {
    *os << c.name;
}

class SimStopTest : public ToolsFixture, public ::testing::WithParamInterface<StopCase> {};

TEST_P(SimStopTest, StopsCleanlyOnSignal) {
    const StopCase& c = GetParam();
    auto sim = startSim({"--scenario", writeFile("s.json", R"({"default": {"delayMs": 600000}})")});
    std::unique_ptr<ChildProcess> host;
    if (c.duringADelayedReply) {
        host = startClient({"submit", "x"}, "host");
        ASSERT_TRUE(waitForText(path("sim.out"), "(delaying the reply", patience()));
    }
    sim->signal(c.signal);
    EXPECT_EQ(sim->waitExit(patience()), c.status);
    EXPECT_THAT(readText(path("sim.out")),
                HasSubstr(c.signal == SIGINT ? "stopping on SIGINT" : "stopping on SIGTERM"));
}

INSTANTIATE_TEST_SUITE_P(Signals, SimStopTest,
                         ::testing::Values(StopCase{"SIGINT", SIGINT, false, 130},
                                           StopCase{"SIGTERM", SIGTERM, false, 0},
                                           StopCase{"SIGINTDuringADelayedReply", SIGINT, true, 130},
                                           StopCase{"SIGTERMDuringADelayedReply", SIGTERM, true, 0}),
                         [](const ::testing::TestParamInfo<StopCase>& info) {
                             return info.param.name;
                         });

class ShippedScenarioTest : public ToolsFixture,
                            public ::testing::WithParamInterface<const char*> {};

TEST_P(ShippedScenarioTest, LoadsAndServes) {
    auto sim = startSim({"--scenario", scenario(GetParam())});
    ToolResult result = runClient({"submit", "anything"});
    EXPECT_EQ(result.status, 0) << result.err;
}

// Readable, stable test names: the word of a parameter, never its address.
std::string wordOf(const ::testing::TestParamInfo<const char*>& info) {
    std::string name;
    for (const char* c = info.param; *c != '\0'; ++c) {
        if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Scenarios, ShippedScenarioTest,
                         ::testing::Values("camera.json", "echo.json", "crash.json"), wordOf);

class HelpTest : public ToolsFixture, public ::testing::WithParamInterface<const char*> {};

// --version, as Android's tools have it: the tool's version, the interface, and the library it
// works with, found where the loader found it, with the build ID that names that build.
TEST_F(ToolsEndToEndTest, VersionNamesTheToolTheInterfaceAndTheLibrary) {
    auto readelfBuildId = [&](const std::string& file) {
        ChildOptions native;
        native.emulated = false;
        ToolResult notes = run("readelf", {"-n", file}, native);
        const std::string label = "Build ID: ";
        size_t at = notes.out.find(label);
        if (at == std::string::npos) return std::string("none");
        at += label.size();
        return notes.out.substr(at, notes.out.find_first_not_of("0123456789abcdef", at) - at);
    };
    const std::string interface = "interface: vendor.zubo.hardware.zubocameraprovider."
                                  "IZuboCameraProvider version 1, hash [0-9a-f]{40}\n";
    const std::string library =
            std::string(ZUBO_BUILD_DIR) + "/src/libzubo.lor.zubocameraprovider.client.so";
    ToolResult client = runClient({"--version"});
    EXPECT_EQ(client.status, 0) << client.err;
    EXPECT_THAT(client.out, ContainsRegex("^zubo-client [0-9.]+\n" + interface));
    EXPECT_THAT(client.out, HasSubstr("library: " + library + ", build ID " +
                                      readelfBuildId(library) + "\n"));

    // The library --library names, and one that cannot be loaded (exit 1).
    ToolResult other = runClient({"--library", ZUBO_DYING_LIBRARY, "--version"});
    EXPECT_EQ(other.status, 0) << other.err;
    EXPECT_THAT(other.out, HasSubstr(", build ID " + readelfBuildId(ZUBO_DYING_LIBRARY)));
    ToolResult missing = runClient({"--library", path("missing.so"), "--version"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_THAT(missing.out, HasSubstr("library: cannot load " + path("missing.so")));

    const std::string ndk = std::string(ZUBO_BUILD_DIR) +
                            "/aidl/vendor.zubo.hardware.zubocameraprovider-V1-ndk.so";
    ToolResult sim = runSim({"--version"});
    EXPECT_EQ(sim.status, 0) << sim.err;
    EXPECT_THAT(sim.out, ContainsRegex("^zubo-provider-sim [0-9.]+\n" + interface));
    EXPECT_THAT(sim.out, HasSubstr("interface library: " + ndk + ", build ID " +
                                   readelfBuildId(ndk) + "\n"));
}

// `help SUBCOMMAND`, as adb and cmd have it, is `SUBCOMMAND --help`.
TEST_P(HelpTest, EverySubcommandHasHelp) {
    ToolResult result = runClient({GetParam(), "--help"});
    EXPECT_EQ(result.status, 0);
    EXPECT_THAT(result.out, HasSubstr("Usage: zubo-client " + std::string(GetParam()) + " "));
    ToolResult asked = runClient({"help", GetParam()});
    EXPECT_EQ(asked.status, 0) << asked.err;
    EXPECT_EQ(asked.out, result.out);
}

TEST_F(ToolsEndToEndTest, HelpAloneIsTheHelpOfAllAndAnUnknownSubcommandIsBadUsage) {
    ToolResult all = runClient({"--help"});
    ToolResult asked = runClient({"help"});
    EXPECT_EQ(asked.status, 0) << asked.err;
    EXPECT_EQ(asked.out, all.out);
    EXPECT_THAT(asked.out, HasSubstr("Usage: zubo-client [OPTIONS] SUBCOMMAND"));
    ToolResult unknown = runClient({"help", "frobnicate"});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_EQ(unknown.err, "zubo-client: help: unknown subcommand 'frobnicate' (try help)\n");
    // A session takes it too.
    auto session = startClient({"session"}, "session", pipedStdin());
    ASSERT_TRUE(session->writeLine("help submit"));
    session->closeStdin();
    EXPECT_EQ(session->waitExit(patience()), 0);
    EXPECT_THAT(readText(path("session.out")), HasSubstr("Usage: submit [OPTIONS] COMMAND"));
}

INSTANTIATE_TEST_SUITE_P(Subcommands, HelpTest,
                         ::testing::Values("submit", "set-callback", "has-callback", "listen",
                                           "session", "wait-death", "list", "info", "dump",
                                           "help"),
                         wordOf);

}  // namespace
}  // namespace zubo::tools::testing
