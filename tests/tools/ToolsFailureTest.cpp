// Failures that say why: what each side sees of a failed answer, error lines shown without --verbose,
// only the calling thread's errors deciding a submission, the registry folder named with its
// problem, and --json for scripts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "ToolsFixture.h"
#include "TransactionSize.h"

namespace zubo::tools::testing {
namespace {

using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::Not;

class ToolsFailureTest : public ToolsFixture {};

TEST_F(ToolsFailureTest, AFailedAnswerIsShownByTheProviderAndNotSeenByTheHost) {
    std::string file = writeFile("s.json", R"({"requests": {"capture": {"reply": {
        "payload": "no frame", "result": -5, "message": "sensor not powered"}}}})");
    auto sim = startSim({"--scenario", file});
    ToolResult result = runClient({"submit", "capture"});
    // The library hands the host the payload alone: the request got through, exit 0.
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr("reply: 8 bytes \"no frame\""));
    EXPECT_THAT(result.out, Not(HasSubstr("sensor not powered")));
    EXPECT_THAT(readText(path("sim.out")),
                HasSubstr("result -5, message \"sensor not powered\" (a host sees only the "
                          "payload and descriptors)"));
}

// What the client says of a failed submission: the library's reason, read from the lines it logs
// on the calling thread, and the transport's own error lines there; from a library that gives no
// reason (an older one), what the provider's binder suggests. A library stand-in fails on cue.
struct ReasonCase {
    const char* name;
    const char* command;
    const char* reason;         // $ZUBO_TEST_REASON; nullptr: an older library, with none
    const char* connectReason;  // $ZUBO_TEST_CONNECT_REASON
    const char* says;           // the client's line, a regex after "zubo-client: "
    size_t libraryLines;        // this thread's error lines of the library's tag
};

void PrintTo(const ReasonCase& c, std::ostream* os) {
    *os << c.name;
}

class FailureReasonTest : public ToolsFixture, public ::testing::WithParamInterface<ReasonCase> {
  protected:
    // The stand-in's variables, while one run lasts.
    ToolResult runWith(const ReasonCase& c, const std::vector<std::string>& args) {
        if (c.reason != nullptr) setenv("ZUBO_TEST_REASON", c.reason, 1);
        if (c.connectReason != nullptr) setenv("ZUBO_TEST_CONNECT_REASON", c.connectReason, 1);
        std::vector<std::string> words{"--library", ZUBO_FAILURE_REASON_LIBRARY};
        words.insert(words.end(), args.begin(), args.end());
        ToolResult result = runClient(words);
        unsetenv("ZUBO_TEST_REASON");
        unsetenv("ZUBO_TEST_CONNECT_REASON");
        return result;
    }
};

TEST_P(FailureReasonTest, TheClientSaysWhyAsTheLibraryDoes) {
    const ReasonCase& c = GetParam();
    auto sim = startSim({});
    ToolResult result = runWith(c, {"submit", c.command});
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_EQ(result.out, "");
    // The library's lines show without --verbose, the client's says why in one line.
    EXPECT_THAT(result.err, HasSubstr(" E RQS-CamProConn: submit to kmx aidl failed "));
    if (c.reason != nullptr) {
        EXPECT_THAT(result.err, HasSubstr(std::string(" E RQS-CamProConn: submit to kmx aidl "
                                                      "failed: ") +
                                          c.reason + "\n"));
    }
    EXPECT_THAT(result.err, ContainsRegex(std::string("\nzubo-client: ") + c.says + "\n"));

    ToolResult json = runWith(c, {"submit", c.command, "--json"});
    nlohmann::json answer = nlohmann::json::parse(json.out, nullptr, false);
    ASSERT_TRUE(answer.is_object()) << json.out;
    EXPECT_EQ(answer["delivered"], false);
    EXPECT_THAT(answer["reason"].get<std::string>(), ContainsRegex(std::string("^") + c.says + "$"));
    EXPECT_EQ(answer["libraryErrors"].size(), c.libraryLines) << json.out;
}

INSTANTIATE_TEST_SUITE_P(
        Cases, FailureReasonTest,
        ::testing::Values(
                ReasonCase{"ADeadProvider", "fail", "binder status STATUS_DEAD_OBJECT (-32)",
                           nullptr,
                           "no reply reached this host: the library says binder status "
                           "STATUS_DEAD_OBJECT \\(-32\\)", 2},
                ReasonCase{"AServiceSpecificError", "fail",
                           "exception EX_SERVICE_SPECIFIC (-8), service error 5: \"no camera\"",
                           nullptr,
                           "no reply reached this host: the library says exception "
                           "EX_SERVICE_SPECIFIC \\(-8\\), service error 5: \"no camera\"", 2},
                ReasonCase{"ADescriptorNotCopied", "fail",
                           "reply descriptor 1 of 3 (fd 17) could not be copied: Too many open "
                           "files (errno 24)",
                           nullptr,
                           "no reply reached this host: the library says reply descriptor 1 of 3 "
                           "\\(fd 17\\) could not be copied: Too many open files \\(errno 24\\)", 2},
                // The connect's pair first, then the submission's.
                ReasonCase{"AConnectThatFailedFirst", "fail-connect", "not connected",
                           "forked from pid 123, whose binder state this process cannot use",
                           "no reply reached this host: the library says not connected; "
                           "connecting failed: forked from pid 123, whose binder state this "
                           "process cannot use", 4},
                // The library's own form carries the connect's reason already: said once.
                ReasonCase{"AConnectReasonCarriedAlready", "fail-connect",
                           "not connected: forked from pid 123, whose binder state this process "
                           "cannot use",
                           "forked from pid 123, whose binder state this process cannot use",
                           "no reply reached this host: the library says not connected: forked "
                           "from pid 123, whose binder state this process cannot use", 4},
                // What only the client knows: the request fit.
                ReasonCase{"AFailedTransaction", "fail",
                           "binder status STATUS_FAILED_TRANSACTION (-2147483646)", nullptr,
                           "no reply reached this host: the library says binder status "
                           "STATUS_FAILED_TRANSACTION \\(-2147483646\\) \\(the request took "
                           "[0-9]+ of 1040384 bytes\\)", 2},
                ReasonCase{"ATransportErrorToo", "fail-transport",
                           "binder status STATUS_BAD_VALUE (-22)", nullptr,
                           "no reply reached this host: the library says binder status "
                           "STATUS_BAD_VALUE \\(-22\\); a transport's own error line", 2},
                // No reason: the guess of old, from the provider's binder.
                ReasonCase{"AnOlderLibrary", "fail", nullptr, nullptr,
                           "no reply reached this host: the provider service still answers "
                           "\\(ping: STATUS_OK\\) and the request fit in one transaction "
                           "\\(it took [0-9]+ of 1040384 bytes\\), so the reply was over the limit of one "
                           "binder transaction \\(1040384 bytes\\), or the provider failed the call", 1},
                ReasonCase{"AnOlderLibraryAndATransportError", "fail-transport", nullptr, nullptr,
                           "the request did not get through: a transport's own error line; the "
                           "provider service still answers \\(ping: STATUS_OK\\)", 1},
                // A reason logged by another thread is no reason of this call.
                ReasonCase{"AReasonFromAnotherThread", "fail-elsewhere",
                           "binder status STATUS_DEAD_OBJECT (-32)", nullptr,
                           "no reply reached this host: the provider service still answers "
                           "\\(ping: STATUS_OK\\) and the request fit in one transaction .*",
                           1}),
        [](const ::testing::TestParamInfo<ReasonCase>& info) { return info.param.name; });

// A registration that fails says why too, where the library says it.
TEST_F(ToolsFailureTest, AFailedRegistrationSaysWhyAsTheLibraryDoes) {
    auto sim = startSim({});
    setenv("ZUBO_TEST_REASON", "exception EX_SERVICE_SPECIFIC (-8), service error 1: \"not ready\"",
           1);
    ToolResult refused = runClient({"--library", ZUBO_FAILURE_REASON_LIBRARY, "set-callback"});
    unsetenv("ZUBO_TEST_REASON");
    EXPECT_EQ(refused.status, 1);
    EXPECT_THAT(refused.out, HasSubstr("set-callback: -1"));
    EXPECT_THAT(refused.err,
                HasSubstr("\nzubo-client: the registration did not get through: the library says "
                          "exception EX_SERVICE_SPECIFIC (-8), service error 1: \"not ready\"\n"));
    ToolResult fine = runClient({"--library", ZUBO_FAILURE_REASON_LIBRARY, "set-callback"});
    EXPECT_EQ(fine.status, 0) << fine.err;
    EXPECT_THAT(fine.err, Not(HasSubstr("did not get through")));
}

// The provider handles the request, but its reply cannot fit in a transaction: the default
// rule's reply fits with the shortest command and not with this request's. Both sides say so.
TEST_F(ToolsFailureTest, AReplyOverTheLimitIsNamedByBothSides) {
    writeFile("reply.bin", std::string(TransactionSize::kLimit - 300, 'r'));
    auto sim = startSim({"--scenario", writeFile("s.json", R"({"default": {"reply": {
        "payload": {"file": "reply.bin"}}}})")});
    ToolResult result = runClient({"submit", std::string(400, 'c')});
    EXPECT_EQ(result.status, 1);
    // In the library's words, or the client's from a library that gives none: either way the
    // request fit, which only the client knows.
    EXPECT_THAT(result.err, ContainsRegex("zubo-client: no reply reached this host: [^\n]*took "
                                          "[0-9]+ of 1040384 bytes"));
    EXPECT_THAT(result.err, Not(HasSubstr("did not get through")));
    ASSERT_TRUE(waitForText(path("sim.out"), "the host gets STATUS_FAILED_TRANSACTION", patience()));
    EXPECT_THAT(readText(path("sim.out")),
                ContainsRegex("  reply #1 takes 10[0-9]{5} bytes, over the limit of one binder "
                              "transaction \\(1040384 bytes\\): its payload may hold at most "
                              "[0-9]+ bytes: the host gets STATUS_FAILED_TRANSACTION instead"));
}

// While a submission runs, another thread of the host logs an error under the library's tag (a
// library stand-in that does just that): the submission still succeeds, as only the calling
// thread's errors say anything about it.
TEST_F(ToolsFailureTest, OnlyTheCallingThreadsErrorsDecideASubmission) {
    auto sim = startSim({});
    ToolResult result = runClient({"--library", ZUBO_OTHER_THREAD_ERROR_LIBRARY, "submit", "x"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr("reply: 2 bytes \"ok\""));
    // The error was logged, shown, and by another thread than the calling one.
    std::string pid = std::to_string(result.pid);
    EXPECT_THAT(result.err, ContainsRegex(" " + pid +
                                          " +[0-9]+ E RQS-CamProConn: an error of "
                                          "another thread"));
    EXPECT_THAT(result.err,
                Not(ContainsRegex(" " + pid + " +" + pid + " E RQS-CamProConn: an error")));
    EXPECT_THAT(result.err, Not(HasSubstr("did not get through")));
}

TEST_F(ToolsFailureTest, ARefusedRegistryFolderIsNamedWithItsReasonByEveryTool) {
    ASSERT_EQ(chmod(path("binder").c_str(), 0755), 0);
    std::string reason =
            "refusing the service folder " + path("binder") + ": mode 755 gives group or others";
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"submit", "x"}, {"list"}, {"info"}, {"wait-death"}}) {
        ToolResult result = runClient(args);
        EXPECT_EQ(result.status, 1) << args[0];
        EXPECT_THAT(result.err, HasSubstr(reason)) << args[0];
    }
    ToolResult sim = runSim({});
    EXPECT_EQ(sim.status, 1);
    EXPECT_THAT(sim.err, HasSubstr("zubo-provider-sim: cannot publish"));
    EXPECT_THAT(sim.err, HasSubstr(reason));
}

TEST_F(ToolsFailureTest, SubmitJsonGivesTheReplyOrTheReason) {
    auto sim = startSim({"--scenario", scenario("crash.json")});
    ToolResult ok = runClient({"submit", "crash", "--json", "--text", "x"});
    ASSERT_EQ(ok.status, 0) << ok.err;
    nlohmann::json reply = nlohmann::json::parse(ok.out);
    EXPECT_EQ(reply["delivered"], true);
    EXPECT_EQ(reply["reply"]["payload"]["text"], "crashing now");
    EXPECT_EQ(reply["reply"]["payload"]["hex"], "6372617368696e67206e6f77");
    EXPECT_EQ(reply["reply"]["fds"].size(), 0u);
    ASSERT_EQ(sim->waitExit(patience()), 128 + SIGABRT);

    auto restarted = startSim({"--scenario", scenario("crash.json")}, "sim2");
    ToolResult failed = runClient({"submit", "dieInCall", "--json"});
    EXPECT_EQ(failed.status, 1);
    nlohmann::json answer = nlohmann::json::parse(failed.out);
    EXPECT_EQ(answer["delivered"], false);
    EXPECT_FALSE(answer.contains("reply"));
    EXPECT_THAT(answer["reason"].get<std::string>(), HasSubstr("STATUS_DEAD_OBJECT"));
    // The library's failure line, then its own line saying why.
    ASSERT_EQ(answer["libraryErrors"].size(), 2u);
    EXPECT_THAT(answer["libraryErrors"][0].get<std::string>(),
                HasSubstr("submit to kmx aidl failed 0x"));
    EXPECT_THAT(answer["libraryErrors"][1].get<std::string>(),
                HasSubstr("submit to kmx aidl failed: binder status STATUS_DEAD_OBJECT (-32)"));
}

// A payload is text in the object only when it reads as text; every byte is in "hex" anyway.
TEST_F(ToolsFailureTest, SubmitJsonGivesTextOnlyForAReplyThatIsText) {
    auto sim = startSim({});
    ToolResult binary = runClient({"submit", "raw", "--json", "--hex", "00 01 ff 41"});
    ASSERT_EQ(binary.status, 0) << binary.err;
    nlohmann::json bytes = nlohmann::json::parse(binary.out)["reply"]["payload"];
    EXPECT_EQ(bytes, nlohmann::json::parse(R"({"size": 4, "hex": "0001ff41"})")) << bytes.dump();
    ToolResult text = runClient({"submit", "words", "--json", "--text", "a\tb"});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(nlohmann::json::parse(text.out)["reply"]["payload"]["text"], "a\tb");
}

// submit --json prints one object on stdout whatever keeps the reply from coming, with the
// reason it also gives on stderr and the usual exit status. "@" stands for this test's folder.
struct UndeliveredCase {
    const char* name;
    std::vector<std::string> args;
    int status;
    const char* reason;
};

void PrintTo(const UndeliveredCase& c, std::ostream* os) {
    *os << c.name;
}

class SubmitJsonTest : public ToolsFixture, public ::testing::WithParamInterface<UndeliveredCase> {};

TEST_P(SubmitJsonTest, PrintsOneObjectWhateverKeepsTheReply) {
    const UndeliveredCase& c = GetParam();
    writeFile("limit.bin", std::string(TransactionSize::kLimit, 'x'));
    std::vector<std::string> args;
    for (const std::string& arg : c.args) args.push_back(expand(arg));
    ToolResult result = runClient(args);
    EXPECT_EQ(result.status, c.status) << result.err;
    EXPECT_EQ(countOf(result.out, "\n"), 1u) << result.out;
    nlohmann::json answer = nlohmann::json::parse(result.out, nullptr, false);
    ASSERT_TRUE(answer.is_object()) << result.out;
    EXPECT_EQ(answer["command"], "capture");
    EXPECT_EQ(answer["delivered"], false);
    EXPECT_TRUE(answer["libraryErrors"].is_array());
    EXPECT_THAT(answer["reason"].get<std::string>(), HasSubstr(c.reason));
    EXPECT_THAT(result.err, HasSubstr("zubo-client: " + answer["reason"].get<std::string>()));
}

INSTANTIATE_TEST_SUITE_P(
        Cases, SubmitJsonTest,
        ::testing::Values(
                UndeliveredCase{"NotPublished",
                                {"--wait-timeout", "0.2", "submit", "capture", "--json"},
                                1,
                                "is not published in "},
                UndeliveredCase{"LibraryNotLoaded",
                                {"--library", "@missing.so", "submit", "capture", "--json"},
                                1,
                                "cannot load "},
                UndeliveredCase{"BadHex",
                                {"submit", "capture", "--json", "--hex", "0"},
                                2,
                                "--hex: not valid hex"},
                UndeliveredCase{"OverTheTransactionLimit",
                                {"submit", "capture", "--json", "--file", "@limit.bin"},
                                2,
                                "the request does not fit"},
                UndeliveredCase{
                        "AnUnknownOption", {"submit", "capture", "--json", "--frame"}, 2, "--frame"},
                UndeliveredCase{"OptionsThatExcludeEachOther",
                                {"submit", "capture", "--json", "--text", "a", "--hex", "61"},
                                2,
                                "--text excludes --hex"},
                UndeliveredCase{"ABadLogFilter",
                                {"--log", "RQS-CamProConn:X", "submit", "capture", "--json"},
                                2,
                                "--log: 'RQS-CamProConn:X'"}),
        [](const ::testing::TestParamInfo<UndeliveredCase>& info) { return info.param.name; });

// A JSON string holds UTF-8 only; what the user gave need not be: such bytes are replaced, and the
// object is still printed.
TEST_F(ToolsFailureTest, SubmitJsonReplacesBytesThatAreNotUtf8) {
    ToolResult result = runClient({"submit", "cam\xff", "--json"});
    EXPECT_EQ(result.status, 2) << result.err;
    nlohmann::json answer = nlohmann::json::parse(result.out, nullptr, false);
    ASSERT_TRUE(answer.is_object()) << result.out << result.err;
    EXPECT_EQ(answer["command"], "cam\xef\xbf\xbd");
    EXPECT_THAT(answer["reason"].get<std::string>(), HasSubstr("COMMAND is not valid UTF-8"));
}

// The --out file in submit --json's object: how many bytes went into it, or none.
TEST_F(ToolsFailureTest, SubmitWritesTheReplyFileOnlyForADeliveredReply) {
    auto sim = startSim({"--scenario", scenario("crash.json")});
    ToolResult failed = runClient({"submit", "dieInCall", "--json", "--out", path("reply.bin")});
    EXPECT_EQ(failed.status, 1);
    struct stat st;
    EXPECT_NE(stat(path("reply.bin").c_str(), &st), 0) << "a file left for a failed request";
    EXPECT_EQ(nlohmann::json::parse(failed.out)["out"], nlohmann::json({{"file", path("reply.bin")}}))
            << failed.out;

    auto restarted = startSim({"--scenario", scenario("camera.json")}, "sim2");
    ToolResult written = runClient({"submit", "getCalibration", "--json", "--out", path("reply.bin")});
    ASSERT_EQ(written.status, 0) << written.err;
    EXPECT_EQ(nlohmann::json::parse(written.out)["out"],
              nlohmann::json({{"file", path("reply.bin")}, {"bytes", 14}}))
            << written.out;
    EXPECT_EQ(readText(path("reply.bin")), "calibration v3");
}

}  // namespace
}  // namespace zubo::tools::testing
