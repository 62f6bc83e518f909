/*
 * Checks LogCapture by logging through liblog's own calls and comparing what the capture holds
 * afterwards. Each test makes its capture as a local, so it is detached at the end of its scope
 * and the next test can make another; two live at once would abort the program. Lines go from the
 * logging thread through the process-wide hook into the capture before the logging call returns,
 * so a test on one thread can read them back at once. The tests with more threads cover waiting
 * and appends made side by side.
 */
#include <android/log.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "LogCapture.h"

namespace zubo::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using namespace std::chrono_literals;

constexpr char kTag[] = "LogCaptureTest";

// The name is both the %s argument and the suffix of the generated test name, so it has to be
// unique in the list and made of letters, digits or underscores.
struct PriorityCase {
    int priority;
    const char* name;
};

class LogCapturePriorityTest : public ::testing::TestWithParam<PriorityCase> {};

// The format mixes a string, an integer, a literal percent sign and a padded float, so a message
// kept unformatted would show. For warn, "%5.2f" turns 3.14159 into " 3.14", five characters wide,
// and the line reads: warn says 42%, " 3.14".
TEST_P(LogCapturePriorityTest, KeepsPriorityTagAndFormattedMessage) {
    LogCapture capture;
    __android_log_print(GetParam().priority, kTag, "%s says %d%%, \"%5.2f\"", GetParam().name, 42,
                        3.14159);
    EXPECT_THAT(capture.lines(),
                ElementsAre(LogLine{GetParam().priority, kTag,
                                    std::string(GetParam().name) + " says 42%, \" 3.14\""}));
}

INSTANTIATE_TEST_SUITE_P(AllPriorities, LogCapturePriorityTest,
                         ::testing::Values(PriorityCase{ANDROID_LOG_VERBOSE, "verbose"},
                                           PriorityCase{ANDROID_LOG_DEBUG, "debug"},
                                           PriorityCase{ANDROID_LOG_INFO, "info"},
                                           PriorityCase{ANDROID_LOG_WARN, "warn"},
                                           PriorityCase{ANDROID_LOG_ERROR, "error"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LogCaptureTest, KeepsOrderAndFiltersByTag) {
    LogCapture capture;
    __android_log_write(ANDROID_LOG_INFO, "A", "one");
    __android_log_write(ANDROID_LOG_WARN, "B", "two");
    __android_log_write(ANDROID_LOG_ERROR, "A", "three");

    EXPECT_THAT(capture.messages("A"), ElementsAre("one", "three"));
    EXPECT_THAT(capture.lines("B"), ElementsAre(LogLine{ANDROID_LOG_WARN, "B", "two"}));
    EXPECT_THAT(capture.messages("C"), IsEmpty());
    // Reading by tag copies the lines; all three are still held.
    EXPECT_EQ(capture.lines().size(), 3u);
}

TEST(LogCaptureTest, TakeAndClearForgetLines) {
    LogCapture capture;
    __android_log_write(ANDROID_LOG_INFO, kTag, "first");
    EXPECT_THAT(capture.take(), ElementsAre(LogLine{ANDROID_LOG_INFO, kTag, "first"}));
    EXPECT_THAT(capture.lines(), IsEmpty());

    __android_log_write(ANDROID_LOG_INFO, kTag, "second");
    capture.clear();
    EXPECT_THAT(capture.lines(), IsEmpty());

    __android_log_write(ANDROID_LOG_INFO, kTag, "third");
    EXPECT_THAT(capture.messages(kTag), ElementsAre("third"));
}

TEST(LogCaptureTest, NewCaptureStartsEmptyAndOldOneStopsReceiving) {
    {
        // The inner scope ends the first capture's life before the second is made, as only one may
        // be live.
        LogCapture first;
        __android_log_write(ANDROID_LOG_INFO, kTag, "for the first");
        EXPECT_THAT(first.messages(kTag), ElementsAre("for the first"));
    }
    // No capture is live: this goes to stderr and must not crash.
    __android_log_write(ANDROID_LOG_INFO, kTag, "for nobody");
    LogCapture second;
    __android_log_write(ANDROID_LOG_INFO, kTag, "for the second");
    EXPECT_THAT(second.messages(kTag), ElementsAre("for the second"));
}

TEST(LogCaptureTest, RestoresMinimumPriority) {
    // The setter returns the value it replaces, which the last line puts back so that later tests
    // see the process-wide minimum unchanged.
    const int before = __android_log_set_minimum_priority(ANDROID_LOG_WARN);
    {
        LogCapture capture;
        EXPECT_EQ(__android_log_get_minimum_priority(), ANDROID_LOG_VERBOSE);
    }
    EXPECT_EQ(__android_log_get_minimum_priority(), ANDROID_LOG_WARN);
    __android_log_set_minimum_priority(before);
}

TEST(LogCaptureTest, WaitForSeesLineLoggedByAnotherThread) {
    LogCapture capture;
    std::atomic<bool> waiting{false};
    // The flag only brings the logging close to the start of the wait; lines logged before
    // waitForMessage takes its lock are held and found by its first search.
    std::thread logger([&] {
        while (!waiting.load()) std::this_thread::yield();
        for (int i = 0; i < 50; ++i) {
            __android_log_print(ANDROID_LOG_DEBUG, kTag, "line %d", i);
        }
    });
    waiting.store(true);
    auto found = capture.waitForMessage(kTag, "line 49", 10s);
    logger.join();
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->priority, ANDROID_LOG_DEBUG);
    EXPECT_EQ(found->message, "line 49");
}

TEST(LogCaptureTest, WaitForReturnsLineAlreadyHeld) {
    LogCapture capture;
    __android_log_write(ANDROID_LOG_ERROR, kTag, "already here");
    // A timeout of 0 still finds the line, since waitFor searches what is held before it waits.
    auto found =
            capture.waitFor([](const LogLine& l) { return l.priority == ANDROID_LOG_ERROR; }, 0ms);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->message, "already here");
}

TEST(LogCaptureTest, WaitForGivesUpAtDeadline) {
    LogCapture capture;
    __android_log_write(ANDROID_LOG_INFO, kTag, "something else");
    // Taken before the call, so the deadline waitFor computes is at least 100 ms after it.
    const auto start = std::chrono::steady_clock::now();
    auto found = capture.waitForMessage(kTag, "never logged", 100ms);
    EXPECT_FALSE(found.has_value());
    EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms);
}

TEST(LogCaptureTest, ConcurrentWritersLoseNothingAndKeepPerThreadOrder) {
    constexpr int kThreads = 8;
    constexpr int kLinesPerThread = 200;
    LogCapture capture;
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([t] {
            const std::string tag = "writer" + std::to_string(t);
            for (int i = 0; i < kLinesPerThread; ++i) {
                __android_log_print(ANDROID_LOG_INFO, tag.c_str(), "%d", i);
            }
        });
    }
    for (auto& w : writers) w.join();

    // 8 threads with 200 lines each make 1600. Lines of different threads interleave in no fixed
    // order, so order is checked per tag, which is one thread's own.
    ASSERT_EQ(capture.lines().size(), static_cast<size_t>(kThreads * kLinesPerThread));
    for (int t = 0; t < kThreads; ++t) {
        const auto messages = capture.messages("writer" + std::to_string(t));
        // Asserted, since the loop below indexes messages up to 199.
        ASSERT_EQ(messages.size(), static_cast<size_t>(kLinesPerThread));
        for (int i = 0; i < kLinesPerThread; ++i) {
            EXPECT_EQ(messages[i], std::to_string(i)) << "writer " << t;
        }
    }
}

}  // namespace
}  // namespace zubo::testing
