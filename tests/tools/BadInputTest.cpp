// Bad input to either tool gets one clear line on stderr and exit status 2, never a crash or a
// hang. None of these cases needs a running service: input is checked before anything is
// contacted.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "ToolsFixture.h"
#include "TransactionSize.h"

namespace zubo::tools::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Files that must not be read as they are: a FIFO (opening it would wait for a writer) and a
// file one byte over what a transaction carries; and one as big as a transaction, which leaves
// no room for the rest of the record around it.
class BadFilesFixture : public ToolsFixture {
  protected:
    // Runs again for each parameterised case, because GoogleTest builds a new fixture object per
    // test. The two files below therefore add 2080769 bytes of writing to each case, and no case
    // sees a file changed by another.
    void SetUp() override {
        // An override replaces the base class's set-up, so it has to be called here by name. It
        // goes first, before path() and writeFile() are used.
        ToolsFixture::SetUp();
        // mkfifo fails if the name already exists, so this also checks that the folder holds no
        // leftover. The assertion is fatal: GoogleTest then skips the test body, where the FIFO
        // cases would otherwise get "No such file" and fail for a misleading reason.
        ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
        // With the limit at 1040384 this file has 1040385 bytes, the number the expected messages
        // spell out. If kLimit changes, those literal numbers in the case tables must change with
        // it.
        writeFile("big.bin", std::string(TransactionSize::kLimit + 1, 'x'));
        // Exactly at the limit, so the check on the file's own size lets it through. The refusal
        // has to come from the later check, which adds up the whole request, reply or callback.
        writeFile("limit.bin", std::string(TransactionSize::kLimit, 'x'));
    }

    // expand() inside a message, for a quoted file name: "cannot read '@fifo'".
    std::string expandQuoted(std::string message) const {
        // Looks for a quote directly followed by "@", so the apostrophe in "binder's strings" and
        // a name such as '/dev/zero' stay as they are. The search resumes one past the opening
        // quote, which keeps the loop moving forward even when the replaced text still starts with
        // "@".
        for (size_t at = message.find("'@"); at != std::string::npos;
             at = message.find("'@", at + 1)) {
            // The closing quote of the name. In "cannot read '@fifo'" the opening quote is at 12
            // and this finds 18. If there were no closing quote, the counts below would be cut at
            // the end of the string and the rest of the message would be expanded.
            size_t end = message.find('\'', at + 1);
            // Replaces just what stands between the quotes: with at = 12 and end = 18 that is 5
            // characters from 13, "@fifo". The quotes stay, so the test also checks that the tool
            // prints them around the full name.
            message.replace(at + 1, end - at - 1, expand(message.substr(at + 1, end - at - 1)));
        }
        // The parameter was taken by value, so the edits above touch a copy and the case's own
        // text keeps its "@".
        return message;
    }
};

// One line: no runaway message (a number printed with 300 digits, say).
void expectOneClearLine(const ToolResult& result) {
    // Counts line ends, not lines: empty output gives 0 and fails, as does a message without its
    // final newline or one followed by a usage text. The unsigned literal matches the count's type
    // and avoids a signed comparison warning.
    EXPECT_EQ(countOf(result.err, "\n"), 1u) << result.err;
    // The size includes the newline and any expanded path in the message, so a very long temporary
    // folder name uses up part of these 299 allowed bytes.
    EXPECT_LT(result.err.size(), 300u) << result.err;
}

// "@" in an argument stands for this test's folder.
struct ClientCase {
    // Becomes the last part of the test's name through the lambda at the end of the table.
    // GoogleTest accepts only letters, digits and underscores there, and no name twice within one
    // suite.
    const char* name;
    // Arguments after the program name, one element per argument, so no shell quoting applies. An
    // empty string is a real, empty argument, which differs from leaving it out; an empty list
    // runs the client with no argument.
    std::vector<std::string> args;
    // A part of the expected error text, matched anywhere after expandQuoted() has filled in the
    // quoted names. Keep it long enough to name the option at fault, or another error could
    // satisfy the case.
    const char* message;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ClientCase. Without it a parameter is printed as raw bytes, including pointers that differ from
// run to run.
void PrintTo(const ClientCase& c, std::ostream* os) {
    *os << c.name;
}

// BadFilesFixture already brings in the GoogleTest base class, so the parameter comes from
// WithParamInterface. TestWithParam would add a second copy of that base.
class ClientBadInputTest : public BadFilesFixture,
                           public ::testing::WithParamInterface<ClientCase> {};

// Runs one row of the table: expand the arguments, run the client once, then check status, stderr
// and stdout. The checks are non-fatal, so one failing run reports everything that differs.
TEST_P(ClientBadInputTest, ExitsWithTwoAndOneClearLine) {
    std::vector<std::string> args;
    // Each argument goes through expand() separately, since the test's folder is not known when
    // the static table is built. "@fifo" becomes the FIFO made in SetUp(), while "/dev/zero" holds
    // no "@" and passes through.
    for (const std::string& arg : GetParam().args) args.push_back(expand(arg));
    ToolResult result = runClient(args);
    // Status 2 and not merely non-zero: 1 is what a valid command gives when it finds no provider,
    // so it would mean that the bad argument had been accepted. Both outputs are printed on
    // failure to show how far the client got.
    EXPECT_EQ(result.status, 2) << result.out << result.err;
    // Anchored at the start, so nothing may come before the program's name, such as a log line or
    // a library's warning.
    EXPECT_THAT(result.err, StartsWith("zubo-client: "));
    // The place within the line is left open because some cases expect just a word, such as
    // "excludes" or "COMMAND", whose surroundings are not fixed.
    EXPECT_THAT(result.err, HasSubstr(expandQuoted(GetParam().message)));
    expectOneClearLine(result);
    // A script that captures the client's output must not mistake an error for a reply, so stdout
    // has to stay empty.
    EXPECT_EQ(result.out, "");
}

// Several rows sit right at a boundary. 1000001 and 1000000.5 both exceed the largest timeout of
// 1000000, the second only if the fraction is not cut off first. NaN needs its own rows because
// every ordered comparison with it is false, so a range check alone can let it pass. The bytes
// 0xff and 0xfe occur nowhere in valid UTF-8, and "abc" leaves half a byte over.
INSTANTIATE_TEST_SUITE_P(
        Cases, ClientBadInputTest,
        ::testing::Values(
                ClientCase{"UnknownSubcommand", {"frobnicate"}, "frobnicate"},
                ClientCase{"NoSubcommand", {}, "subcommand"},
                ClientCase{"SubmitWithoutCommand", {"submit"}, "COMMAND"},
                // Binder's strings carry UTF-8 only: the parcel would refuse it, after the
                // client had taken the request for sent.
                ClientCase{"CommandNotUtf8",
                           {"submit", "\xff\xfe"},
                           "COMMAND is not valid UTF-8, and binder's strings carry UTF-8 only"},
                ClientCase{"ReplyCommandNotUtf8",
                           {"set-callback", "--reply-command", "a\xff"},
                           "--reply-command is not valid UTF-8"},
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
                ClientCase{"PayloadFileIsAFolder",
                           {"submit", "x", "--file", "@"},
                           "--file: cannot read '@': a folder, not a regular file"},
                ClientCase{"PayloadFileIsAFifo",
                           {"submit", "x", "--file", "@fifo"},
                           "a FIFO, not a regular file"},
                ClientCase{"PayloadFileIsADevice",
                           {"submit", "x", "--file", "/dev/zero"},
                           "a character device, not a regular file"},
                ClientCase{"PayloadFileOverTheTransactionLimit",
                           {"submit", "x", "--file", "@big.bin"},
                           "--file: cannot read '@big.bin': 1040385 bytes, over the limit of one "
                           "binder transaction (1040384 bytes)"},
                // Read, then refused before anything is sent: with the request's other fields
                // it cannot fit.
                ClientCase{"RequestOverTheTransactionLimit",
                           {"submit", "capture", "--file", "@limit.bin"},
                           "bytes, over the limit of one binder transaction (1040384 bytes): its "
                           "payload may hold at most "},
                ClientCase{"DescriptorFileIsAFifo",
                           {"submit", "x", "--fd", "@fifo"},
                           "--fd: cannot open '@fifo': a FIFO"},
                ClientCase{"DescriptorFileIsAFolder",
                           {"submit", "x", "--fd", "@"},
                           "--fd: cannot open '@': a folder, not a regular file"},
                ClientCase{"DescriptorFileIsADevice",
                           {"submit", "x", "--fd", "/dev/zero"},
                           "--fd: cannot open '/dev/zero': a character device, not a regular file"},
                ClientCase{"ReplyDescriptorFileIsAFifo",
                           {"listen", "--reply-fd", "@fifo"},
                           "--reply-fd: cannot open '@fifo': a FIFO"},
                ClientCase{"ReplyDescriptorFileIsAFolder",
                           {"set-callback", "--reply-fd", "@"},
                           "--reply-fd: cannot open '@': a folder, not a regular file"},
                ClientCase{"ReplyDescriptorFileIsADevice",
                           {"listen", "--reply-fd", "/dev/zero"},
                           "--reply-fd: cannot open '/dev/zero': a character device, not a "
                           "regular file"},
                ClientCase{"OutputInAMissingFolder",
                           {"submit", "x", "--out", "@missing/reply.bin"},
                           "--out: cannot write '@missing/reply.bin': No such file or directory"},
                ClientCase{"OutputIsAFolder",
                           {"submit", "x", "--out", "@"},
                           "--out: cannot write '@': a folder, not a regular file"},
                // Neither waited on (a FIFO with no reader) nor written after the request.
                ClientCase{"OutputIsAFifo",
                           {"submit", "x", "--out", "@fifo"},
                           "--out: cannot write '@fifo': a FIFO, not a regular file"},
                ClientCase{"OutputIsADevice",
                           {"submit", "x", "--out", "/dev/zero"},
                           "--out: cannot write '/dev/zero': a character device, not a regular "
                           "file"},
                // An unset shell variable, say: not a way to ask for the default.
                ClientCase{"EmptyPayloadFileName", {"submit", "x", "--file", ""},
                           "--file: the file name is empty"},
                ClientCase{"EmptyDescriptorFileName", {"submit", "x", "--fd", ""},
                           "--fd: the file name is empty"},
                ClientCase{"EmptyOutputFileName", {"submit", "x", "--out", ""},
                           "--out: the file name is empty"},
                ClientCase{"EmptyReplyDescriptorFileName", {"set-callback", "--reply-fd", ""},
                           "--reply-fd: the file name is empty"},
                ClientCase{"EmptyLibraryFileName", {"--library", "", "has-callback"},
                           "--library: the file name is empty"},
                ClientCase{"EmptyInstanceToAsk", {"info", "--instance", ""},
                           "--instance: the instance name is empty"},
                ClientCase{"EmptyInstanceToList", {"list", "--instance", ""},
                           "--instance: the instance name is empty"},
                ClientCase{"NegativeWaitTimeout",
                           {"--wait-timeout", "-1", "has-callback"},
                           "--wait-timeout: -1 is negative (0 waits without limit)"},
                ClientCase{"WaitTimeoutNotANumber",
                           {"--wait-timeout", "abc", "has-callback"},
                           "--wait-timeout: 'abc' is not a number of seconds"},
                ClientCase{"WaitTimeoutEndless",
                           {"--wait-timeout", "inf", "has-callback"},
                           "--wait-timeout: inf is too long"},
                ClientCase{"WaitTimeoutNaN",
                           {"--wait-timeout", "nan", "has-callback"},
                           "--wait-timeout: 'nan' is not a number of seconds"},
                ClientCase{"WaitTimeoutOnePastTheLargest",
                           {"--wait-timeout", "1000001", "has-callback"},
                           "--wait-timeout: 1000001 is too long (at most 1000000; 0 waits without "
                           "limit)"},
                ClientCase{"NegativeDeathTimeout",
                           {"wait-death", "--timeout", "-3"},
                           "--timeout: -3 is negative"},
                ClientCase{"DeathTimeoutNaN",
                           {"wait-death", "--timeout", "NaN"},
                           "--timeout: 'NaN' is not a number of seconds"},
                ClientCase{"DeathTimeoutOnePastTheLargest",
                           {"wait-death", "--timeout", "1000000.5"},
                           "--timeout: 1000000.5 is too long (at most 1000000"},
                ClientCase{"BadLogPriority",
                           {"--log", "RQS-CamProConn:X", "list"},
                           "--log: 'RQS-CamProConn:X': the priority is one of V D I W E F S"},
                ClientCase{"LogFilterWithoutATag",
                           {"--log", "RQS-CamProConn:D,:W", "list"},
                           "--log: ':W' names no tag"}),
        [](const ::testing::TestParamInfo<ClientCase>& info) { return info.param.name; });

// A scenario file with a mistake; nullptr content: no file at all. `file`, when given, is the
// scenario to name instead ("@" for this test's folder, also in a quoted file name in `field`).
struct ScenarioCase {
    // Used as the end of the test's name, under the same rules as in ClientCase: letters, digits
    // and underscores, and unique in this table.
    const char* name;
    // Written to the file byte for byte, with no "@" expansion. Names inside the JSON are
    // therefore relative, such as "fifo", and the expected '@fifo' holds the tool to resolving
    // them in the scenario file's own folder.
    const char* content;
    // The start of what follows the file name, so it must begin with the full path of the field.
    // Levels are joined with dots and array elements count from 0:
    // "timers[1].callbacks[0].payload" is in the second timer's first callback.
    const char* field;  // what the message names after the file name
    // The default lets most rows give three values. Rows that set it leave content null, since a
    // written scenario.json would not be the file the simulator is told to read.
    const char* file = nullptr;
};

// Serves the same purpose as the overload for ClientCase; the raw bytes here would be the
// addresses of string literals.
void PrintTo(const ScenarioCase& c, std::ostream* os) {
    *os << c.name;
}

// Shares the FIFO and the two large files with the client's cases, so both tools are held to the
// same limit by the same input.
class SimBadScenarioTest : public BadFilesFixture,
                           public ::testing::WithParamInterface<ScenarioCase> {};

// The simulator reads one scenario and must refuse it while loading. The expected text is built
// from the very path passed on the command line, so the tool has to print the name as it was
// given.
TEST_P(SimBadScenarioTest, NamesTheFileAndTheFieldAndExitsWithTwo) {
    // Without a file of its own a row uses scenario.json in the test's folder. For "Unreadable"
    // that name is passed but the file is never written, which gives the "No such file" error.
    std::string file = GetParam().file != nullptr ? expand(GetParam().file) : path("scenario.json");
    // The null check is needed: making a std::string from a null pointer is undefined. Null means
    // no file, whereas an empty string would create an empty one.
    if (GetParam().content != nullptr) writeFile("scenario.json", GetParam().content);
    ToolResult result = runSim({"--scenario", file});
    EXPECT_EQ(result.status, 2) << result.out << result.err;
    // Stricter than the client's check: file and field must follow the program's name directly, so
    // an error that names the wrong field fails even if the right one appears later. Only the
    // field goes through expandQuoted(), as the file is already expanded. For the FIFO payload the
    // line starts with the scenario's path, then "default.reply.payload.file: cannot read" and the
    // FIFO's full path in quotes.
    EXPECT_THAT(result.err,
                StartsWith("zubo-provider-sim: " + file + ": " + expandQuoted(GetParam().field)))
            << result.err;
    // Also limits what a parser may add after the expected start, such as a copy of the scenario
    // or a second error.
    expectOneClearLine(result);
}

// Each row has one mistake, because just one error is reported and a second could hide the first.
// Texts ending in "takes " or "must be between" leave the following numbers open. Status 256
// matters because the system keeps the low 8 bits: it would reach the parent as 0, a success.
// Likewise 1.5 must not be cut to 1, a valid count.
INSTANTIATE_TEST_SUITE_P(
        Cases, SimBadScenarioTest,
        ::testing::Values(
                ScenarioCase{"Unreadable", nullptr, "cannot read scenario file: No such file"},
                ScenarioCase{"AFolder", nullptr, "cannot read scenario file: a folder", "@"},
                ScenarioCase{"AFifo", nullptr, "cannot read scenario file: a FIFO", "@fifo"},
                ScenarioCase{"ADevice", nullptr, "cannot read scenario file: a character device",
                             "/dev/zero"},
                ScenarioCase{"MalformedJson", "{ \"requests\": ", "not valid JSON"},
                ScenarioCase{"NotAnObject", "[1, 2]", "(top level): expected an object"},
                ScenarioCase{"UnknownTopLevelKey", R"({"descripton": "typo"})",
                             "descripton: unknown key"},
                // A key given twice: named with where it is, at any depth, in arrays too.
                ScenarioCase{"KeyGivenTwiceAtTheTopLevel", R"({"version": "1", "version": "2"})",
                             "version: key given twice in one object"},
                ScenarioCase{"CommandGivenTwice",
                             R"({"requests": {"capture": {"reply": "echo"}, "other": {},
                                 "capture": {"delayMs": 5}}})",
                             "requests.capture: key given twice in one object"},
                ScenarioCase{"KeyGivenTwiceInAnArrayElement",
                             R"({"timers": [{"everyMs": 10, "callbacks": [{"command": "a"}]},
                                 {"everyMs": 10, "callbacks": [{"command": "b",
                                  "payload": "x", "payload": "y"}]}]})",
                             "timers[1].callbacks[0].payload: key given twice in one object"},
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
                             "default.reply: the only word allowed is \"echo\""},
                ScenarioCase{"PayloadFileIsAFifo",
                             R"({"default": {"reply": {"payload": {"file": "fifo"}}}})",
                             "default.reply.payload.file: cannot read '@fifo': a FIFO, not a "
                             "regular file"},
                ScenarioCase{"PayloadFileIsAFolder",
                             R"({"default": {"reply": {"payload": {"file": "."}}}})",
                             "default.reply.payload.file: cannot read '@.': a folder, not a "
                             "regular file"},
                ScenarioCase{"PayloadFileIsADevice",
                             R"({"default": {"reply": {"payload": {"file": "/dev/zero"}}}})",
                             "default.reply.payload.file: cannot read '/dev/zero': a character "
                             "device, not a regular file"},
                ScenarioCase{"PayloadFileOverTheTransactionLimit",
                             R"({"default": {"reply": {"payload": {"file": "big.bin"}}}})",
                             "default.reply.payload.file: cannot read '@big.bin': 1040385 bytes, "
                             "over the limit of one binder transaction (1040384 bytes)"},
                // A reply or a callback that cannot fit is refused when the scenario is
                // loaded (how much room is left is checked end to end).
                ScenarioCase{"ReplyOverTheTransactionLimit",
                             R"({"default": {"reply": {"payload": {"file": "limit.bin"}}}})",
                             "default.reply: the reply takes "},
                ScenarioCase{"CallbackOverTheTransactionLimit",
                             R"({"onRegister": [{"command": "c", "fds": [{"text": "x"}],
                                 "payload": {"file": "limit.bin"}}]})",
                             "onRegister[0]: the callback takes "},
                ScenarioCase{"TimerCallbackOverTheTransactionLimit",
                             R"({"timers": [{"everyMs": 100, "callbacks": [{"command": "t",
                                 "payload": {"file": "limit.bin"}}]}]})",
                             "timers[0].callbacks[0]: the callback takes "},
                ScenarioCase{"PayloadFileNameEmpty",
                             R"({"default": {"reply": {"payload": {"file": ""}}}})",
                             "default.reply.payload.file: the file name is empty"},
                ScenarioCase{"DescriptorFileNameEmpty",
                             R"({"requests": {"c": {"reply": {"fds": [{"file": ""}]}}}})",
                             "requests.c.reply.fds[0].file: the file name is empty"},
                ScenarioCase{"DescriptorFileIsAFifo",
                             R"({"requests": {"c": {"reply": {"fds": [{"file": "fifo"}]}}}})",
                             "requests.c.reply.fds[0].file: cannot open '@fifo': a FIFO, not a "
                             "regular file"},
                ScenarioCase{"DescriptorFileIsAFolder",
                             R"({"requests": {"c": {"reply": {"fds": [{"file": "."}]}}}})",
                             "requests.c.reply.fds[0].file: cannot open '@.': a folder, not a "
                             "regular file"},
                ScenarioCase{"DescriptorFileIsADevice",
                             R"({"onRegister": [{"command": "c", "fds": [{"file": "/dev/zero"}]}]})",
                             "onRegister[0].fds[0].file: cannot open '/dev/zero': a character "
                             "device, not a regular file"},
                ScenarioCase{"DeathWithoutATrigger", R"({"die": {"how": "exit"}})",
                             "die: give afterRequests, afterMs or both"},
                ScenarioCase{"DeathAfterNoRequests",
                             R"({"die": {"how": "exit", "afterRequests": 0}})",
                             "die.afterRequests: must be between"},
                ScenarioCase{"DeathWithARuleKey",
                             R"({"die": {"how": "exit", "afterMs": 5, "when": "after-reply"}})",
                             "die.when: unknown key"},
                ScenarioCase{"TimerWithoutPeriod",
                             R"({"timers": [{"callbacks": [{"command": "t"}]}]})",
                             "timers[0].everyMs: missing"},
                ScenarioCase{"TimerTooFast",
                             R"({"timers": [{"everyMs": 1, "callbacks": [{"command": "t"}]}]})",
                             "timers[0].everyMs: must be between"},
                ScenarioCase{"TimerWithoutCallbacks",
                             R"({"timers": [{"everyMs": 100, "callbacks": []}]})",
                             "timers[0].callbacks: give at least one callback"},
                ScenarioCase{"TimersNotAList", R"({"timers": {"everyMs": 100}})",
                             "timers: expected an array"},
                // onRequestCount is checked as the other triggers are.
                ScenarioCase{"CountedCallbacksNotAList",
                             R"({"onRequestCount": {"afterRequests": 1}})",
                             "onRequestCount: expected an array"},
                ScenarioCase{"CountedCallbacksWithoutACount",
                             R"({"onRequestCount": [{"callbacks": [{"command": "c"}]}]})",
                             "onRequestCount[0].afterRequests: missing"},
                ScenarioCase{"CountedCallbacksAfterNoRequests",
                             R"({"onRequestCount": [{"afterRequests": 0,
                                 "callbacks": [{"command": "c"}]}]})",
                             "onRequestCount[0].afterRequests: must be between 1 and"},
                ScenarioCase{"CountedCallbacksAfterAFraction",
                             R"({"onRequestCount": [{"afterRequests": 1.5,
                                 "callbacks": [{"command": "c"}]}]})",
                             "onRequestCount[0].afterRequests: expected an integer"},
                ScenarioCase{"CountedCallbacksWithoutCallbacks",
                             R"({"onRequestCount": [{"afterRequests": 2, "callbacks": []}]})",
                             "onRequestCount[0].callbacks: give at least one callback"},
                ScenarioCase{"CountedCallbacksWithAnUnknownKey",
                             R"({"onRequestCount": [{"afterRequests": 2, "every": 2,
                                 "callbacks": [{"command": "c"}]}]})",
                             "onRequestCount[0].every: unknown key"},
                ScenarioCase{"CountedCallbackWithoutCommand",
                             R"({"onRequestCount": [{"afterRequests": 2,
                                 "callbacks": [{"payload": "x"}]}]})",
                             "onRequestCount[0].callbacks[0].command: missing"},
                ScenarioCase{"RefusalsNotANumber", R"({"refuseRegistrations": "two"})",
                             "refuseRegistrations: expected an integer"},
                // An exit status is one byte: the largest, 255, is a scheduled death's case.
                ScenarioCase{"ExitStatusOver255",
                             R"({"die": {"how": "exit", "status": 256, "afterMs": 5}})",
                             "die.status: must be between 0 and 255"},
                ScenarioCase{"NegativeExitStatus",
                             R"({"requests": {"c": {"die": {"how": "exit", "status": -1}}}})",
                             "requests.c.die.status: must be between 0 and 255"}),
        [](const ::testing::TestParamInfo<ScenarioCase>& info) { return info.param.name; });

// The largest number of seconds each option takes is taken (the commands then fail for want of a
// provider, exit 1, not for their options).
TEST_F(ToolsFixture, TheLargestSecondsAreAccepted) {
    // The first element spells out its type because the list's element type is deduced from it;
    // the bare braces after it cannot be deduced and are converted. The second set gives the same
    // limit as 1e6, so exponent notation is covered, and keeps its --wait-timeout to 0.2 seconds.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--wait-timeout", "1000000", "has-callback"},
          {"--wait-timeout", "0.2", "wait-death", "--timeout", "1e6"}}) {
        ToolResult result = runClient(args);
        // Status 2 would mean that the limit itself was refused, an off-by-one against the 1000001
        // and 1000000.5 cases. args[1] is "1000000" or "0.2" and tells which set failed.
        EXPECT_EQ(result.status, 1) << args[1] << " " << result.err;
        // "too long" is the wording that the cases just past the limit expect. If that wording
        // changes, change it here too, or this check can no longer fail.
        EXPECT_THAT(result.err, Not(HasSubstr("too long"))) << result.err;
    }
}

// Covers the simulator's own options, where no scenario is involved. It uses the plain fixture, as
// none of these arguments needs the FIFO or the large files.
TEST_F(ToolsFixture, SimBadUsageExitsWithTwo) {
    // One bad value per set: zero threads, a priority letter outside V D I W E F S, a filter
    // without a tag, and two empty names. As above, the first set must name its type for the list
    // to compile.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--threads", "0"},
          {"--log", "binder_ndk:Q"},
          {"--log", ":D"},
          {"--scenario", ""},
          {"--instance", ""}}) {
        // The arguments are passed as they are, without expand(), since none of them holds an "@".
        ToolResult result = runSim(args);
        EXPECT_EQ(result.status, 2) << args[0];
        // args[0] is the option at fault, so the message must name it right after the program. The
        // rest of the wording is left open here, unlike in the client's table.
        EXPECT_THAT(result.err, StartsWith("zubo-provider-sim: " + args[0])) << result.err;
        // Called inside the loop, so each set's output is judged alone and one failing set does
        // not stop the others from running.
        expectOneClearLine(result);
    }
}

}  // namespace
}  // namespace zubo::tools::testing
