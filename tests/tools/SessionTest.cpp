// zubo-client session: its lines split into words as a shell splits them, a prompt for someone
// typing and the commands shown for a script, listen refused, and its exit status.
#include <gmock/gmock.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "SessionInput.h"
#include "SessionLine.h"
#include "ToolsFixture.h"
#include "TransactionSize.h"

namespace zubo::tools::testing {
namespace {

using ::testing::ElementsAreArray;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;

struct SplitCase {
    const char* name;
    const char* line;
    bool closed;
    std::vector<std::string> words;
};

void PrintTo(const SplitCase& c, std::ostream* os) {
    *os << c.name;
}

class SessionLineTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SessionLineTest, SplitsAsAShellDoes) {
    const SplitCase& c = GetParam();
    std::vector<std::string> words{"left", "over"};
    EXPECT_EQ(client::SessionLine::split(c.line, &words), c.closed);
    EXPECT_THAT(words, ElementsAreArray(c.words));
}

INSTANTIATE_TEST_SUITE_P(
        Cases, SessionLineTest,
        ::testing::Values(
                SplitCase{"Blanks", " submit\tx  --text hi ", true, {"submit", "x", "--text", "hi"}},
                SplitCase{"SingleQuotesKeepABackslash", R"('a\b')", true, {R"(a\b)"}},
                SplitCase{"DoubleQuotesTakeAnEscapedQuote", R"("a\"b")", true, {R"(a"b)"}},
                SplitCase{"DoubleQuotesTakeAnEscapedBackslash", R"("a\\b")", true, {R"(a\b)"}},
                SplitCase{"DoubleQuotesKeepOtherBackslashes", R"("a\b")", true, {R"(a\b)"}},
                SplitCase{"BackslashEscapesABlank", R"(a\ b)", true, {"a b"}},
                SplitCase{"BackslashEscapesAQuote", R"(it\'s)", true, {"it's"}},
                SplitCase{"QuotesJoinOneWord", R"(x'y z'"w")", true, {"xy zw"}},
                SplitCase{"EmptyQuotesAreAWord", "--text ''", true, {"--text", ""}},
                SplitCase{"UnclosedSingleQuote", "submit x --text 'abc", false, {}},
                SplitCase{"UnclosedDoubleQuote", R"(submit "a\")", false, {}},
                SplitCase{"BlankLine", " \t ", true, {}},
                SplitCase{"CommentLine", "# a note", true, {}},
                SplitCase{"CommentAfterWords", "has-callback  # why", true, {"has-callback"}},
                SplitCase{"HashInAWord", "a#b", true, {"a#b"}},
                SplitCase{"QuotedHash", "'#x'", true, {"#x"}}),
        [](const ::testing::TestParamInfo<SplitCase>& info) { return info.param.name; });

// A line of exactly the limit is read, one byte more is not, whether the line ends with a
// newline or with the input.
struct InputCase {
    const char* name;
    size_t length;
    bool newline;
    client::SessionInput::Next next;
};

void PrintTo(const InputCase& c, std::ostream* os) {
    *os << c.name;
}

class SessionInputTest : public ToolsFixture, public ::testing::WithParamInterface<InputCase> {};

TEST_P(SessionInputTest, ReadsALineUpToTheLimit) {
    const InputCase& c = GetParam();
    std::string file = writeFile("input", std::string(c.length, 'a') + (c.newline ? "\n" : ""));
    int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    client::SessionInput input(fd);
    std::string line;
    std::string error;
    EXPECT_EQ(input.next(&line, &error), c.next) << error;
    if (c.next == client::SessionInput::Next::Line) {
        EXPECT_EQ(line.size(), c.length);
        EXPECT_EQ(input.next(&line, &error), client::SessionInput::Next::End);
    }
    close(fd);
}

constexpr size_t kMaxLine = client::SessionInput::kMaxLine;

INSTANTIATE_TEST_SUITE_P(
        Cases, SessionInputTest,
        ::testing::Values(
                InputCase{"TheLimit", kMaxLine, true, client::SessionInput::Next::Line},
                InputCase{"OneByteMore", kMaxLine + 1, true, client::SessionInput::Next::TooLong},
                InputCase{"TheLimitAtTheEnd", kMaxLine, false, client::SessionInput::Next::Line},
                InputCase{"OneByteMoreAtTheEnd", kMaxLine + 1, false,
                          client::SessionInput::Next::TooLong}),
        [](const ::testing::TestParamInfo<InputCase>& info) { return info.param.name; });

class SessionTest : public ToolsFixture {};

// From a script: each command shown after the prompt, blank and comment lines skipped (and not
// numbered), an unclosed quote and listen refused, and the exit status of the last command.
TEST_F(SessionTest, FromAScriptShowsEachCommandAndEndsWithTheLastOnesStatus) {
    auto sim = startSim({});
    auto session = startClient({"session"}, "session", pipedStdin());
    for (const char* line :
         {"", "   ", "# set up", R"(submit x --text 'a\b')", R"(submit y --text "a\"b")",
          "submit z --text 'open", "listen", "has-callback"}) {
        ASSERT_TRUE(session->writeLine(line));
    }
    session->closeStdin();
    EXPECT_EQ(session->waitExit(patience()), 1) << "has-callback's -1 came last";
    std::string out = readText(path("session.out"));
    std::string err = readText(path("session.err"));
    EXPECT_THAT(out, HasSubstr("session> submit x --text 'a\\b'\nreply: 3 bytes \"a\\\\b\"\n"
                               "[done 1: exit 0]\n"));
    EXPECT_THAT(out, HasSubstr("reply: 3 bytes \"a\\\"b\"\n[done 2: exit 0]\n"));
    EXPECT_THAT(out, HasSubstr("session> submit z --text 'open\n[done 3: exit 2]\n"));
    EXPECT_THAT(err, HasSubstr("zubo-client: unclosed quote\n"));
    EXPECT_THAT(out, HasSubstr("session> listen\n[done 4: exit 2]\n"));
    EXPECT_THAT(err, HasSubstr("zubo-client: listen runs until Ctrl-C, which would end the whole "
                               "session"));
    EXPECT_THAT(out, HasSubstr("[done 5: exit 1]"));
    EXPECT_EQ(countOf(out, "[done "), 5u) << out;
    EXPECT_EQ(countOf(out, "session> "), 5u) << "blank and comment lines are not shown";
    EXPECT_THAT(err, Not(HasSubstr("session> "))) << "a prompt, though nobody types";

    // The last command decides, as in a script; no command at all is a success.
    auto second = startClient({"session"}, "second", pipedStdin());
    ASSERT_TRUE(second->writeLine("has-callback"));
    ASSERT_TRUE(second->writeLine("submit x"));
    second->closeStdin();
    EXPECT_EQ(second->waitExit(patience()), 0);
    auto empty = startClient({"session"}, "empty", pipedStdin());
    ASSERT_TRUE(empty->writeLine("# nothing"));
    ASSERT_TRUE(empty->writeLine("quit"));
    EXPECT_EQ(empty->waitExit(patience()), 0);
}

// Input that is no script ends the session with one line that says why: a read that fails, and
// a line that never ends (which would otherwise take memory without limit). "@" is this test's
// folder.
struct BadInputCase {
    const char* name;
    const char* stdinPath;
    int status;
    const char* message;
};

void PrintTo(const BadInputCase& c, std::ostream* os) {
    *os << c.name;
}

class SessionBadInputTest : public ToolsFixture,
                            public ::testing::WithParamInterface<BadInputCase> {};

TEST_P(SessionBadInputTest, EndsTheSessionWithOneLineThatSaysWhy) {
    const BadInputCase& c = GetParam();
    ChildOptions options;
    options.stdinPath = expand(c.stdinPath);
    ToolResult result = runClient({"session"}, options);
    EXPECT_EQ(result.status, c.status) << result.err;
    EXPECT_EQ(result.err, std::string("zubo-client: ") + c.message + "\n");
    EXPECT_EQ(result.out, "");
}

INSTANTIATE_TEST_SUITE_P(
        Cases, SessionBadInputTest,
        ::testing::Values(BadInputCase{"AFolder", "@", 1,
                                       "cannot read the session's commands: Is a directory"},
                          BadInputCase{"AnEndlessLine", "/dev/zero", 2,
                                       "a line of the session's input is over 4194304 bytes, "
                                       "which no command takes; stopped reading"}),
        [](const ::testing::TestParamInfo<BadInputCase>& info) { return info.param.name; });

// quit N (or exit N) ends the session with N, as a shell's exit does; anything but one status
// from 0 to 255 is refused for that line, and the session goes on.
TEST_F(SessionTest, QuitWithAStatusEndsWithItOrIsRefused) {
    const std::vector<std::pair<std::string, int>> ends = {
            {"quit 3", 3}, {"exit 0", 0}, {"quit 255", 255}, {"  exit  7 ", 7}, {"quit", 1}};
    for (const auto& [line, status] : ends) {
        std::string input = writeFile("ends.in", "has-callback\n" + line + "\nhas-callback\n");
        ChildOptions options;
        options.stdinPath = input;
        ToolResult result = runClient({"session"}, options);
        EXPECT_EQ(result.status, status) << line << ": " << result.err;
        EXPECT_EQ(countOf(result.out, "[done "), 1u) << line << ": " << result.out;
    }
    for (const char* line : {"quit 256", "quit abc", "exit 1 2", "quit -1", "quit ''"}) {
        std::string input = writeFile("refused.in", std::string(line) + "\nquit 4\n");
        ChildOptions options;
        options.stdinPath = input;
        ToolResult result = runClient({"session"}, options);
        EXPECT_EQ(result.status, 4) << line << ": " << result.err;
        EXPECT_THAT(result.out, HasSubstr("[done 1: exit 2]")) << line;
        EXPECT_THAT(result.err, HasSubstr(" takes one exit status from 0 to 255 (or none: the last "
                                          "command's), not '"))
                << line;
    }
}

// A session line may be far longer than a command-line argument: an answer that cannot fit in a
// transaction is refused there before any registration, with the room it has.
TEST_F(SessionTest, RefusesAnAnswerOverTheTransactionLimit) {
    auto session = startClient({"session"}, "session", pipedStdin());
    ASSERT_TRUE(session->writeLine("set-callback --reply-text " +
                                   std::string(TransactionSize::kLimit, 'a')));
    session->closeStdin();
    EXPECT_EQ(session->waitExit(patience()), 2);
    EXPECT_THAT(readText(path("session.out")), HasSubstr("[done 1: exit 2]"));
    EXPECT_THAT(readText(path("session.err")),
                HasSubstr("zubo-client: the answer does not fit: it takes "));
    EXPECT_THAT(readText(path("session.err")), HasSubstr(" bytes, over the limit of one binder "
                                                         "transaction (1040384 bytes): its payload "
                                                         "may hold at most "));
}

// Typed on a terminal: a prompt before each line is read, and what was typed is not shown a
// second time (the terminal shows it).
TEST_F(SessionTest, OnATerminalPromptsAndDoesNotRepeatWhatWasTyped) {
    ChildOptions terminal;
    terminal.terminalStdin = true;
    terminal.terminalStderr = true;
    auto session = startClient({"session"}, "session", terminal);
    ASSERT_TRUE(waitForTerminalText(*session, "session> ")) << session->terminalText();
    ASSERT_TRUE(session->writeLine("has-callback"));
    ASSERT_TRUE(waitForText(path("session.out"), "[done 1: exit 1]", patience()));
    EXPECT_TRUE(eventually([&] { return countOf(session->terminalText(), "session> ") == 2; },
                           patience()))
            << session->terminalText();
    std::string out = readText(path("session.out"));
    EXPECT_THAT(out, HasSubstr("has-callback: -1"));
    EXPECT_THAT(out, Not(HasSubstr("session> "))) << out;
    session->closeStdin();
    EXPECT_EQ(session->waitExit(patience()), 1);
    // The end of input (Ctrl-D) ends the prompt's line, as a shell does.
    EXPECT_THAT(session->terminalText(), EndsWith("session> \r\n")) << session->terminalText();
}

// A death ends the registration before its notice reaches the host. wait-death asked in between
// (has-callback already -1, no notice yet) waits for that notice instead of registering again,
// which the dead provider would refuse. A library stand-in takes the two steps on cue.
TEST_F(SessionTest, WaitDeathBetweenTheEndOfTheRegistrationAndItsNoticeWaitsForTheNotice) {
    auto sim = startSim({});
    ASSERT_EQ(setenv("ZUBO_TEST_LIBRARY_FOLDER", folder.c_str(), 1), 0);
    auto session =
            startClient({"--library", ZUBO_DYING_LIBRARY, "session"}, "session", pipedStdin());
    ASSERT_TRUE(session->writeLine("set-callback"));
    ASSERT_TRUE(waitForText(path("session.out"), "[done 1: exit 0]", patience()))
            << readText(path("session.out"));
    writeFile("registration-ended", "");
    ASSERT_TRUE(session->writeLine("has-callback"));
    ASSERT_TRUE(waitForText(path("session.out"), "[done 2: exit 1]", patience()))
            << readText(path("session.out"));
    ASSERT_TRUE(session->writeLine("wait-death"));
    ASSERT_TRUE(waitForText(path("session.out"), "wait-death: watching the provider service",
                            patience()))
            << readText(path("session.out"));
    writeFile("notice", "");
    ASSERT_TRUE(waitForText(path("session.out"), "[done 3: exit 0]", patience()))
            << readText(path("session.out"));
    std::string out = readText(path("session.out"));
    EXPECT_THAT(out, HasSubstr("death notice: zuboCameraProviderServiceDied"));
    EXPECT_THAT(out, Not(HasSubstr("registering the host callback")));
    session->closeStdin();
    EXPECT_EQ(session->waitExit(patience()), 0);
}

}  // namespace
}  // namespace zubo::tools::testing
