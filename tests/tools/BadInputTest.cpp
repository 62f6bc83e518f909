// Bad input to either tool gets one clear line on stderr and exit status 2, never a crash. None
// of these cases needs a running service: input is checked before anything is contacted.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ToolsFixture.h"

namespace zubo::tools::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// "@" in an argument stands for this test's folder.
struct ClientCase {
    const char* name;
    std::vector<std::string> args;
    const char* message;
};

void PrintTo(const ClientCase& c, std::ostream* os) {
    *os << c.name;
}

class ClientBadInputTest : public ToolsFixture, public ::testing::WithParamInterface<ClientCase> {};

TEST_P(ClientBadInputTest, ExitsWithTwoAndOneClearLine) {
    std::vector<std::string> args;
    for (std::string arg : GetParam().args) {
        if (!arg.empty() && arg[0] == '@') arg = path(arg.substr(1));
        args.push_back(arg);
    }
    ToolResult result = runClient(args);
    EXPECT_EQ(result.status, 2) << result.out << result.err;
    EXPECT_THAT(result.err, StartsWith("zubo-client: "));
    EXPECT_THAT(result.err, HasSubstr(GetParam().message));
    EXPECT_EQ(countOf(result.err, "\n"), 1u) << result.err;
    EXPECT_EQ(result.out, "");
}

INSTANTIATE_TEST_SUITE_P(
        Cases, ClientBadInputTest,
        ::testing::Values(
                ClientCase{"UnknownSubcommand", {"frobnicate"}, "frobnicate"},
                ClientCase{"NoSubcommand", {}, "subcommand"},
                ClientCase{"SubmitWithoutCommand", {"submit"}, "COMMAND"},
                ClientCase{"OddHex",
                           {"submit", "x", "--hex", "abc"},
                           "--hex: not valid hex: odd number of hex digits"},
                ClientCase{"NonHexDigit", {"submit", "x", "--hex", "zz"}, "is not a hex digit"},
                ClientCase{"MissingPayloadFile",
                           {"submit", "x", "--file", "@missing.bin"},
                           "--file: cannot read"},
                ClientCase{"MissingDescriptorFile",
                           {"submit", "x", "--fd", "@missing.bin"},
                           "--fd: cannot open"},
                ClientCase{"TwoPayloads", {"submit", "x", "--text", "a", "--hex", "00"}, "excludes"},
                ClientCase{
                        "BadReplyHex", {"listen", "--reply-hex", "0"}, "--reply-hex: not valid hex"},
                ClientCase{"MissingReplyFile",
                           {"set-callback", "--reply-fd", "@missing.bin"},
                           "--reply-fd: cannot open"},
                ClientCase{"NegativeWaitTimeout",
                           {"--wait-timeout", "-1", "has-callback"},
                           "wait-timeout"}),
        [](const ::testing::TestParamInfo<ClientCase>& info) { return info.param.name; });

// A scenario file with a mistake; nullptr content: no file at all.
struct ScenarioCase {
    const char* name;
    const char* content;
    const char* field;  // what the message names after the file name
};

void PrintTo(const ScenarioCase& c, std::ostream* os) {
    *os << c.name;
}

class SimBadScenarioTest : public ToolsFixture,
                           public ::testing::WithParamInterface<ScenarioCase> {};

TEST_P(SimBadScenarioTest, NamesTheFileAndTheFieldAndExitsWithTwo) {
    std::string file = path("scenario.json");
    if (GetParam().content != nullptr) writeFile("scenario.json", GetParam().content);
    ToolResult result = runSim({"--scenario", file});
    EXPECT_EQ(result.status, 2) << result.out << result.err;
    EXPECT_THAT(result.err, StartsWith("zubo-provider-sim: " + file + ": " + GetParam().field))
            << result.err;
    EXPECT_EQ(countOf(result.err, "\n"), 1u) << result.err;
}

INSTANTIATE_TEST_SUITE_P(
        Cases, SimBadScenarioTest,
        ::testing::Values(
                ScenarioCase{"Unreadable", nullptr, "cannot open scenario file"},
                ScenarioCase{"MalformedJson", "{ \"requests\": ", "not valid JSON"},
                ScenarioCase{"NotAnObject", "[1, 2]", "(top level): expected an object"},
                ScenarioCase{"UnknownTopLevelKey", R"({"descripton": "typo"})",
                             "descripton: unknown key"},
                ScenarioCase{"UnknownNestedKey",
                             R"({"requests": {"capture": {"reply": {"paylod": "x"}}}})",
                             "requests.capture.reply.paylod: unknown key"},
                ScenarioCase{"BadHex",
                             R"({"requests": {"capture": {"reply": {"payload": {"hex": "abc"}}}}})",
                             "requests.capture.reply.payload.hex: not valid hex"},
                ScenarioCase{"BadBase64",
                             R"({"requests": {"c": {"reply": {"payload": {"base64": "a$=="}}}}})",
                             "requests.c.reply.payload.base64: not valid base64"},
                ScenarioCase{"TwoPayloadKinds",
                             R"({"default": {"reply": {"payload": {"text": "a", "hex": "00"}}}})",
                             "default.reply.payload: give exactly one of"},
                ScenarioCase{"MissingPayloadFile",
                             R"({"default": {"reply": {"payload": {"file": "none.bin"}}}})",
                             "default.reply.payload.file: cannot read"},
                ScenarioCase{"MissingDescriptorFile",
                             R"({"requests": {"c": {"reply": {"fds": [{"file": "none.bin"}]}}}})",
                             "requests.c.reply.fds[0].file: cannot open"},
                ScenarioCase{"DelayNotANumber", R"({"requests": {"c": {"delayMs": "soon"}}})",
                             "requests.c.delayMs: expected an integer"},
                ScenarioCase{"NegativeDelay", R"({"requests": {"c": {"delayMs": -5}}})",
                             "requests.c.delayMs: must be between"},
                ScenarioCase{"UnknownDeath", R"({"requests": {"c": {"die": {"how": "explode"}}}})",
                             "requests.c.die.how: expected \"exit\" or \"abort\""},
                ScenarioCase{"CallbackWithoutCommand", R"({"onRegister": [{"payload": "x"}]})",
                             "onRegister[0].command: missing"},
                ScenarioCase{"ReplyWord", R"({"default": {"reply": "mirror"}})",
                             "default.reply: the only word allowed is \"echo\""}),
        [](const ::testing::TestParamInfo<ScenarioCase>& info) { return info.param.name; });

TEST_F(ToolsFixture, SimBadUsageExitsWithTwo) {
    ToolResult result = runSim({"--threads", "0"});
    EXPECT_EQ(result.status, 2);
    EXPECT_THAT(result.err, StartsWith("zubo-provider-sim: "));
}

}  // namespace
}  // namespace zubo::tools::testing
