// Waits that keep their word: wait-death waits for the next death notice, in one wait that its
// --timeout bounds; every wait against a provider that takes connections but never answers
// (stopped with SIGSTOP) ends when its option says, and shows the time waited since it began.
//
// The bounds on how long a wait took are loose (a second and a half over the word): what they
// catch is a wait that takes a lookup's 2 s more, or several.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>

#include "CameraProviderConnector.h"
#include "ToolsFixture.h"

namespace zubo::tools::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kInstance = kZuboCameraProviderInstance;
constexpr auto kSlack = std::chrono::milliseconds(1500);

class WaitTest : public ToolsFixture {
  protected:
    // A session line, and how long it took to end: from writing it to its "[done N: ...]".
    std::chrono::milliseconds timed(ChildProcess& session, const std::string& line,
                                    unsigned number, const char* log = "session") {
        auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(session.writeLine(line));
        EXPECT_TRUE(waitForText(path(std::string(log) + ".out"),
                                "[done " + std::to_string(number) + ": ", patience()))
                << readText(path(std::string(log) + ".out"));
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - start);
    }
    std::string out(const char* log = "session") {
        return readText(path(std::string(log) + ".out"));
    }
};

// The case: a registration, the provider killed and restarted, a request, has-callback
// answering -1. The notice that came then is old news: wait-death registers with the new provider
// and waits for its death, which does not come.
TEST_F(WaitTest, WaitDeathDoesNotCountANoticeACommandHasSeenSince) {
    auto sim = startSim({});
    auto session = startClient({"session"}, "session", pipedStdin());
    timed(*session, "set-callback", 1);
    sim->signal(SIGKILL);
    ASSERT_TRUE(waitForText(path("session.out"), "death notice: ", patience())) << out();
    auto restarted = startSim({}, "sim2");
    timed(*session, "submit hello", 2);
    timed(*session, "has-callback", 3);
    timed(*session, "wait-death --timeout 1", 4);
    const std::string text = out();
    EXPECT_THAT(text, HasSubstr("[done 4: exit 1]"));
    EXPECT_THAT(text, HasSubstr("wait-death: registering the host callback"));
    EXPECT_THAT(text, HasSubstr("wait-death: watching the provider service (pid " +
                                std::to_string(restarted->pid()) + ")"));
    EXPECT_THAT(text, Not(HasSubstr("a death notice arrived")));
    EXPECT_THAT(readText(path("session.err")), HasSubstr("no death notice arrived within 1 s"));
    EXPECT_THAT(readText(path("sim2.out")), HasSubstr("registerCallback #1 from pid"));
    session->closeStdin();
    EXPECT_EQ(session->waitExit(patience()), 1);
}

// A script that kills the provider and then waits does not race the notice: one that came after
// the previous command ended is the one wait-death waits for, once. The next wait-death waits for
// a death still to come, and with no provider to register with it gives up within its own
// --timeout, not --wait-timeout's.
TEST_F(WaitTest, WaitDeathTakesANoticeThatCameSinceThePreviousCommandOnce) {
    auto sim = startSim({});
    auto session = startClient({"--wait-timeout", "1000", "session"}, "session", pipedStdin());
    timed(*session, "set-callback", 1);
    sim->signal(SIGKILL);
    ASSERT_TRUE(waitForText(path("session.out"), "death notice: ", patience())) << out();
    timed(*session, "wait-death --timeout 5", 2);
    EXPECT_THAT(out(), HasSubstr("wait-death: a death notice arrived\n[done 2: exit 0]"));
    EXPECT_THAT(out(), Not(HasSubstr("registering")));

    auto took = timed(*session, "wait-death --timeout 0.5", 3);
    EXPECT_THAT(out(), HasSubstr("[done 3: exit 1]"));
    EXPECT_THAT(readText(path("session.err")),
                HasSubstr("zubo-client: the provider service " + std::string(kInstance) +
                          " is not published in " + path("binder") +
                          " (waited 0.5 s; see --timeout)"));
    EXPECT_LT(took.count(), (std::chrono::milliseconds(500) + kSlack).count());
    session->closeStdin();
    EXPECT_EQ(session->waitExit(patience()), 1);
}

// A provider stopped before this host ever reached it takes connections and never answers. Each
// command's wait ends when its option says (a lookup there costs 2 s), and says what it met.
TEST_F(WaitTest, WaitsForAStoppedProviderKeepTheirWord) {
    auto sim = startSim({});
    ASSERT_TRUE(sim->stop(patience()));
    const std::string pid = std::to_string(sim->pid());
    // (By pid N, once a lookup has come back with it: one that waits 1 s has not.)
    const std::string published = std::string(kInstance) + " is published in " + path("binder");
    auto session = startClient({"--wait-timeout", "1", "session"}, "session", pipedStdin());
    struct Case {
        const char* line;
        std::chrono::milliseconds word;
        const char* says;
    };
    const Case cases[] = {
            {"submit x", std::chrono::milliseconds(1000), "(waited 1 s; see --wait-timeout)"},
            {"set-callback", std::chrono::milliseconds(1000), "(waited 1 s; see --wait-timeout)"},
            {"--wait-timeout 3 submit x", std::chrono::milliseconds(3000),
             "(waited 3 s; see --wait-timeout)"},
            {"wait-death --timeout 1", std::chrono::milliseconds(1000),
             "(waited 1 s; see --timeout)"},
            // One lookup's word, 2 s.
            {"info", std::chrono::milliseconds(2000), ""},
            {"dump", std::chrono::milliseconds(2000), ""},
    };
    unsigned number = 0;
    for (const Case& c : cases) {
        auto took = timed(*session, c.line, ++number);
        EXPECT_THAT(out(), HasSubstr("[done " + std::to_string(number) + ": exit 1]")) << c.line;
        EXPECT_LT(took.count(), (c.word + kSlack).count()) << c.line;
        std::string err = readText(path("session.err"));
        EXPECT_EQ(countOf(err, published), number) << c.line << "\n" << err;
        EXPECT_EQ(countOf(err, ", which does not answer (it takes connections"), number) << err;
        EXPECT_THAT(err, HasSubstr(c.says));
    }
    // list names it for what it is, in one lookup's time too.
    ToolResult list = runClient({"list"});
    EXPECT_THAT(list.out, HasSubstr("  published by pid " + pid +
                                    ", which does not answer (it takes connections"));
    session->closeStdin();
    EXPECT_EQ(session->waitExit(patience()), 1);
}

// On a terminal the time shown is the time waited since the command began: shown from early on,
// and counting through a lookup that takes 2 s, never starting again at 0.
TEST_F(WaitTest, TheProgressLineCountsFromTheStartOfTheWait) {
    auto sim = startSim({});
    ASSERT_TRUE(sim->stop(patience()));
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--wait-timeout", "3", "submit", "x"}, {"info"}, {"dump"},
          {"list"}}) {
        ChildOptions terminal;
        terminal.terminalStderr = true;
        auto client = startClient(args, "client", terminal);
        EXPECT_TRUE(client->waitExit(patience()).has_value());
        const std::string shown = client->terminalText();
        // The seconds before each " s (Ctrl-C stops)".
        std::vector<double> times;
        const std::string unit = " s (Ctrl-C stops)";
        for (size_t at = shown.find(unit); at != std::string::npos; at = shown.find(unit, at + 1)) {
            size_t from = shown.find_last_not_of("0123456789.", at - 1) + 1;
            times.push_back(std::stod(shown.substr(from, at - from)));
        }
        ASSERT_GE(times.size(), 2u) << args[0] << ": " << shown;
        EXPECT_LT(times.front(), 1.0) << args[0] << ": " << shown;
        EXPECT_GE(times.back(), 1.5) << args[0] << ": " << shown;
        EXPECT_TRUE(std::is_sorted(times.begin(), times.end())) << args[0] << ": " << shown;
    }
}

}  // namespace
}  // namespace zubo::tools::testing
