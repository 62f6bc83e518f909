// tools/completion/zubo-tools.bash: what it offers where, and that it offers every option each
// tool's --help lists, no more, so that it cannot fall behind the tools.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "ToolsFixture.h"

namespace zubo::tools::testing {
namespace {

using ::testing::ElementsAreArray;
using ::testing::IsSupersetOf;

class CompletionTest : public ToolsFixture {
  protected:
    // What the completion function offers for the command line `words`, the last word being the
    // one completed, run from the source folder (where the file names below are).
    std::vector<std::string> offered(const std::string& function,
                                     const std::vector<std::string>& words) {
        std::vector<std::string> args{
                "-c",
                "source tools/completion/zubo-tools.bash; COMP_WORDS=(\"$@\"); "
                "COMP_CWORD=$(($# - 1)); " +
                        function + "; printf '%s\\n' \"${COMPREPLY[@]}\"",
                "bash"};
        args.insert(args.end(), words.begin(), words.end());
        ChildOptions options;
        options.emulated = false;
        options.directory = ZUBO_SOURCE_DIR;
        ToolResult result = run("bash", args, options);
        EXPECT_EQ(result.status, 0) << result.err;
        std::vector<std::string> lines;
        std::istringstream in(result.out);
        for (std::string line; std::getline(in, line);) {
            if (!line.empty()) lines.push_back(line);
        }
        std::sort(lines.begin(), lines.end());
        return lines;
    }

    // Every option a --help text lists: "  -v,--format FORMAT ...".
    static std::set<std::string> optionsIn(const std::string& help) {
        std::set<std::string> options;
        std::istringstream in(help);
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("  -", 0) != 0) continue;
            std::istringstream names(line.substr(2, line.find(' ', 2) - 2));
            for (std::string name; std::getline(names, name, ',');) options.insert(name);
        }
        return options;
    }
};

TEST_F(CompletionTest, OffersWhatFitsWhereItIs) {
    struct Case {
        std::vector<std::string> words;
        std::vector<std::string> offered;
    };
    const Case cases[] = {
            {{"zubo-client", "s"}, {"session", "set-callback", "submit"}},
            {{"zubo-client", "--library", "x", "--verbose", "su"}, {"submit"}},
            {{"zubo-client", "-v", "t"}, {"tag", "thread", "threadtime", "time"}},
            {{"zubo-client", "-v", "brief", "-v", "c"}, {"color"}},
            {{"zubo-client", "help", "l"}, {"list", "listen"}},
            {{"zubo-client", "help", "list", ""}, {}},
            {{"zubo-client", "list", "--instance", "v"},
             {"vendor.zubo.hardware.zubocameraprovider.IZuboCameraProvider/default"}},
            {{"zubo-client", "submit", "x", "--fd", "tools/completion/zubo"},
             {"tools/completion/zubo-tools.bash"}},
            {{"zubo-client", "wait-death", "--timeout", ""}, {}},
            {{"zubo-provider-sim", "--scenario", "tools/provider-sim/scenarios/ca"},
             {"tools/provider-sim/scenarios/calibration.txt",
              "tools/provider-sim/scenarios/camera.json"}},
            {{"zubo-provider-sim", "--re"}, {"--replace"}},
    };
    for (const Case& c : cases) {
        const char* function = c.words[0] == "zubo-client" ? "_zubo_client" : "_zubo_provider_sim";
        EXPECT_THAT(offered(function, c.words), ElementsAreArray(c.offered)) << c.words.back();
    }
}

// For each tool and subcommand, the options it completes are those its --help lists, and the
// subcommands those `zubo-client help` lists.
TEST_F(CompletionTest, OffersEveryOptionAndSubcommandTheToolsHave) {
    std::vector<std::string> subcommands;
    std::string all = runClient({"--help"}).out;
    std::istringstream in(all.substr(all.find("Subcommands:")));
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("  ", 0) == 0) subcommands.push_back(line.substr(2, line.find(' ', 2) - 2));
    }
    ASSERT_THAT(subcommands, IsSupersetOf({"submit", "help", "session"}));
    std::vector<std::string> sorted = subcommands;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_THAT(offered("_zubo_client", {"zubo-client", ""}), ElementsAreArray(sorted));
    EXPECT_THAT(offered("_zubo_client", {"zubo-client", "help", ""}), ElementsAreArray(sorted));

    auto expectSame = [&](const char* function, std::vector<std::string> words,
                          const std::string& help) {
        std::set<std::string> listed = optionsIn(help);
        ASSERT_FALSE(listed.empty()) << help;
        words.push_back("-");
        EXPECT_THAT(offered(function, words),
                    ElementsAreArray(std::vector<std::string>(listed.begin(), listed.end())))
                << words[words.size() - 2];
    };
    expectSame("_zubo_client", {"zubo-client"}, all);
    for (const std::string& sub : subcommands) {
        if (sub == "help") continue;  // it completes subcommands, not options
        expectSame("_zubo_client", {"zubo-client", sub}, runClient({sub, "--help"}).out);
    }
    expectSame("_zubo_provider_sim", {"zubo-provider-sim"}, runSim({"--help"}).out);
}

}  // namespace
}  // namespace zubo::tools::testing
