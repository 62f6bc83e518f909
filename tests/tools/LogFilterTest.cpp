// Log filters read as logcat and ANDROID_LOG_TAGS read them: TAG:P pairs separated by blanks or
// commas, * for every other tag, a bare TAG for TAG:V; a bad one changes nothing.
#include <android/log.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "LogFilter.h"

namespace zubo::tools {
namespace {

using ::testing::HasSubstr;

// One question to the filter, a tag at a priority, and the answer expected.
struct Line {
    const char* tag;
    int priority;
    bool shown;
};

struct FilterCase {
    const char* name;
    const char* filters;
    const char* error;  // nullptr: accepted
    std::vector<Line> lines;
    const char* before = nullptr;  // applied first, as ANDROID_LOG_TAGS is before --log
};

void PrintTo(const FilterCase& c, std::ostream* os) {
    *os << c.name;
}

class LogFilterTest : public ::testing::TestWithParam<FilterCase> {};

TEST_P(LogFilterTest, ShowsWhatLogcatWould) {
    const FilterCase& c = GetParam();
    LogFilter filter(ANDROID_LOG_ERROR);  // the tools' default: *:E
    std::string error;
    if (c.before != nullptr) {
        ASSERT_TRUE(filter.apply(c.before, &error)) << error;
    }
    EXPECT_EQ(filter.apply(c.filters, &error), c.error == nullptr) << error;
    if (c.error != nullptr) {
        EXPECT_THAT(error, HasSubstr(c.error));
    }
    for (const Line& line : c.lines) {
        EXPECT_EQ(filter.shows(line.tag, line.priority), line.shown)
                << line.tag << " at " << line.priority;
    }
}

// Short names to keep the table readable. Priorities rise from VERBOSE to ERROR, and a pair shows
// its own priority and those above it: "binder_ndk:W" shows W and hides D.
constexpr int V = ANDROID_LOG_VERBOSE;
constexpr int D = ANDROID_LOG_DEBUG;
constexpr int W = ANDROID_LOG_WARN;
constexpr int E = ANDROID_LOG_ERROR;

INSTANTIATE_TEST_SUITE_P(
        Cases, LogFilterTest,
        ::testing::Values(
                FilterCase{"Blanks",
                           "RQS-CamProConn:D binder_ndk:W *:S",
                           nullptr,
                           {{"RQS-CamProConn", D, true},
                            {"RQS-CamProConn", V, false},
                            {"binder_ndk", W, true},
                            {"binder_ndk", D, false},
                            {"other", E, false}}},
                FilterCase{"Commas",
                           "RQS-CamProConn:D,*:S",
                           nullptr,
                           {{"RQS-CamProConn", D, true}, {"other", E, false}}},
                FilterCase{"CommasAndBlanks",
                           " A:W , B:D,C:E ",
                           nullptr,
                           {{"A", W, true}, {"B", D, true}, {"C", W, false}, {"other", E, true}}},
                FilterCase{"BareTagIsVerbose",
                           "RQS-CamProConn",
                           nullptr,
                           {{"RQS-CamProConn", V, true}, {"other", E, true}, {"other", W, false}}},
                FilterCase{"BareStarIsEveryTagVerbose", "*", nullptr, {{"other", V, true}}},
                FilterCase{"LowerCasePriority", "A:w", nullptr, {{"A", W, true}, {"A", D, false}}},
                FilterCase{"LaterPairsWin", "A:S A:D", nullptr, {{"A", D, true}}},
                FilterCase{"ANamedTagBeatsTheStar",
                           "A:D *:W",
                           nullptr,
                           {{"A", D, true}, {"B", D, false}, {"B", W, true}}},
                // "*" stands for every tag the filters do not name, also those an earlier set
                // named: ANDROID_LOG_TAGS=A:D, then --log '*:S'.
                FilterCase{"AStarClearsTagsAnEarlierSetNamed",
                           "*:S",
                           nullptr,
                           {{"A", D, false}, {"A", E, false}, {"other", E, false}},
                           "A:D"},
                FilterCase{"ATagNamedWithTheStarStays",
                           "*:S B:W",
                           nullptr,
                           {{"A", E, false}, {"B", W, true}},
                           "A:D B:V"},
                FilterCase{"UnknownPriority",
                           "A:D B:X",
                           "'B:X': the priority is one of",
                           {{"A", D, false}}},
                FilterCase{"EmptyPriority", "A:", "'A:': the priority is one of", {}},
                FilterCase{"NoTag", ":D", "':D' names no tag", {{"other", E, true}}}),
        [](const ::testing::TestParamInfo<FilterCase>& info) { return info.param.name; });

}  // namespace
}  // namespace zubo::tools
