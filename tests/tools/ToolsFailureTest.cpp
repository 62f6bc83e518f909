// Failures that say why: what each side sees of a failed answer, error lines shown without -v,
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

TEST_F(ToolsFailureTest, ATransportErrorShowsWithoutVerboseAndNamesWhatTheClientSaw) {
    auto sim = startSim({});
    // A request the client accepts, with more descriptors than the stand-in's transport carries
    // in one message.
    std::vector<std::string> args{"submit", "many"};
    std::string file = writeFile("fd.txt", "one of many");
    for (int i = 0; i < 254; ++i) {
        args.push_back("--fd");
        args.push_back(file);
    }
    ToolResult result = runClient(args);
    EXPECT_EQ(result.status, 1);
    const std::string refused = "a transaction may carry at most 253 descriptors, not 254";
    EXPECT_THAT(result.err, HasSubstr(" E binder_ndk: " + refused));
    EXPECT_THAT(result.err, HasSubstr(" E RQS-CamProConn: submit to kmx aidl failed"));
    EXPECT_THAT(result.err, HasSubstr("zubo-client: the request did not get through: " + refused +
                                      "; the provider service still answers (ping: STATUS_OK)"));
    EXPECT_EQ(result.out, "");
}

// The provider handles the request, but its reply cannot fit in a transaction: the default
// rule's reply fits with the shortest command and not with this request's. Both sides say so.
TEST_F(ToolsFailureTest, AReplyOverTheLimitIsNamedByBothSides) {
    writeFile("reply.bin", std::string(TransactionSize::kLimit - 300, 'r'));
    auto sim = startSim({"--scenario", writeFile("s.json", R"({"default": {"reply": {
        "payload": {"file": "reply.bin"}}}})")});
    ToolResult result = runClient({"submit", std::string(400, 'c')});
    EXPECT_EQ(result.status, 1);
    EXPECT_THAT(result.err,
                ContainsRegex("zubo-client: no reply reached this host: the provider service "
                              "still answers \\(ping: STATUS_OK\\) and the request fit in one "
                              "transaction \\(it took [0-9]+ of 1040384 bytes\\), so the reply "
                              "was over the limit of one binder transaction \\(1040384 bytes\\)"));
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

TEST_F(ToolsFailureTest, SubmitWritesTheReplyFileOnlyForADeliveredReply) {
    auto sim = startSim({"--scenario", scenario("crash.json")});
    ToolResult failed = runClient({"submit", "dieInCall", "--out", path("reply.bin")});
    EXPECT_EQ(failed.status, 1);
    struct stat st;
    EXPECT_NE(stat(path("reply.bin").c_str(), &st), 0) << "a file left for a failed request";
}

}  // namespace
}  // namespace zubo::tools::testing
