// Log lines in each of logcat's -v formats, the color modifier, and what -v refuses.
#include <android/log.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "LogFormat.h"
#include "ToolsFixture.h"

namespace zubo::tools {
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;

struct FormatCase {
    const char* name;
    std::vector<std::string> words;  // -v words, in order
    int priority;
    std::string pattern;  // the whole line; PID, TID and TS stand for the pid, tid and time
};

void PrintTo(const FormatCase& c, std::ostream* os) {
    *os << c.name;
}

class LogFormatTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(LogFormatTest, PrintsAsLogcatDoes) {
    const FormatCase& c = GetParam();
    LogStyle style;
    std::string error;
    for (const std::string& word : c.words) ASSERT_TRUE(applyLogFormat(word, &style, &error));
    std::string pattern = c.pattern;
    auto put = [&](const std::string& name, const std::string& value) {
        for (size_t at = pattern.find(name); at != std::string::npos; at = pattern.find(name)) {
            pattern.replace(at, name.size(), value);
        }
    };
    put("PID", " *" + std::to_string(getpid()));
    put("TID", " *" + std::to_string(syscall(SYS_gettid)));
    put("TS", testing::kTimestampPattern);
    EXPECT_THAT(formatLogLine(c.priority, "T", "m", style), MatchesRegex(pattern));
}

constexpr int E = ANDROID_LOG_ERROR;

INSTANTIATE_TEST_SUITE_P(
        Formats, LogFormatTest,
        ::testing::Values(FormatCase{"ThreadTime", {}, E, "TS PID TID E T       : m"},
                          FormatCase{"ThreadTimeByName", {"brief", "threadtime"}, E,
                                     "TS PID TID E T       : m"},
                          FormatCase{"Brief", {"brief"}, E, "E/T       \\(PID\\): m"},
                          FormatCase{"Time", {"time"}, E, "TS E/T       \\(PID\\): m"},
                          FormatCase{"Tag", {"tag"}, E, "E/T       : m"},
                          FormatCase{"Process", {"process"}, E, "E\\(PID\\) m  \\(T\\)"},
                          FormatCase{"Thread", {"thread"}, E, "E\\(PID:TID\\) m"},
                          FormatCase{"Raw", {"raw"}, E, "m"},
                          FormatCase{"Long", {"long"}, E, "\\[ TS PID:TID E/T \\]\nm\n"},
                          // The modifier goes with any format, in the priority's color.
                          FormatCase{"ColorOfAnError", {"color", "brief"}, E,
                                     "\033\\[38;5;196mE/T       \\(PID\\): m\033\\[0m"},
                          FormatCase{"ColorOfADebugLine", {"tag", "color"}, ANDROID_LOG_DEBUG,
                                     "\033\\[38;5;75mD/T       : m\033\\[0m"},
                          FormatCase{"NoColorForVerbose", {"color", "tag"}, ANDROID_LOG_VERBOSE,
                                     "V/T       : m"}),
        [](const ::testing::TestParamInfo<FormatCase>& info) { return info.param.name; });

// Verbosity, once -v, is --verbose now: -vv reads as -v v, and says so.
TEST(LogFormatWordTest, AnythingElseIsRefusedWithWhatToWriteInstead) {
    LogStyle style;
    std::string error;
    EXPECT_FALSE(applyLogFormat("v", &style, &error));
    EXPECT_EQ(error,
              "'v' is not a log format: -v takes brief, long, process, raw, tag, thread, "
              "threadtime (the default) or time, and the modifier color, as logcat's -v does "
              "(verbosity is --verbose)");
    EXPECT_EQ(style.layout, LogStyle::Layout::ThreadTime);
}

}  // namespace
}  // namespace zubo::tools
