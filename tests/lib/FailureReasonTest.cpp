// The reason line's text for each kind of failure: a binder status by name and number, an
// exception with the service's message kept to one safe line, a failed system call.
#include "connector/FailureReason.h"

#include <android/binder_status.h>
#include <errno.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

namespace zubo::test {
namespace {

using zubo::client::FailureReason;

struct StatusCase {
    const char* name;
    std::function<AStatus*()> make;
    std::string expected;

    friend void PrintTo(const StatusCase& c, std::ostream* os) {
        *os << c.name;
    }
};

class FailureReasonStatusTest : public ::testing::TestWithParam<StatusCase> {};

TEST_P(FailureReasonStatusTest, NamesWhatCameBack) {
    AStatus* status = GetParam().make();
    FailureReason why;
    why.setStatus(status);
    EXPECT_EQ(why.c_str(), GetParam().expected);
    if (status != nullptr) AStatus_delete(status);
}

INSTANTIATE_TEST_SUITE_P(
        Statuses, FailureReasonStatusTest,
        ::testing::Values(
                StatusCase{"NoStatus", [] { return nullptr; }, "no status came back"},
                StatusCase{"DeadProvider", [] { return AStatus_fromStatus(STATUS_DEAD_OBJECT); },
                           "binder status STATUS_DEAD_OBJECT (-32): the provider's process is "
                           "gone"},
                StatusCase{"FailedTransaction",
                           [] { return AStatus_fromStatus(STATUS_FAILED_TRANSACTION); },
                           "binder status STATUS_FAILED_TRANSACTION (-2147483646)"},
                StatusCase{"StatusWithoutAName", [] { return AStatus_fromStatus(-1234); },
                           "binder status -1234"},
                StatusCase{"ServiceSpecificWithMessage",
                           [] { return AStatus_fromServiceSpecificErrorWithMessage(5, "no camera"); },
                           "exception EX_SERVICE_SPECIFIC (-8), service error 5: \"no camera\""},
                StatusCase{"ServiceSpecificWithoutMessage",
                           [] { return AStatus_fromServiceSpecificError(-3); },
                           "exception EX_SERVICE_SPECIFIC (-8), service error -3"},
                StatusCase{"ExceptionWithoutMessage",
                           [] { return AStatus_fromExceptionCode(EX_SECURITY); },
                           "exception EX_SECURITY (-1)"},
                // The message is the service's: it cannot start lines of its own or end the
                // quotes early.
                StatusCase{"MessageWithLineBreaksAndQuotes",
                           [] {
                               return AStatus_fromExceptionCodeWithMessage(
                                       EX_ILLEGAL_ARGUMENT, "bad \"x\"\nE forged line\\\x7f");
                           },
                           "exception EX_ILLEGAL_ARGUMENT (-3): \"bad \\x22x\\x22\\x0aE forged "
                           "line\\x5c\\x7f\""},
                StatusCase{"LongMessageIsCut",
                           [] {
                               return AStatus_fromExceptionCodeWithMessage(
                                       EX_ILLEGAL_STATE, std::string(300, 'm').c_str());
                           },
                           "exception EX_ILLEGAL_STATE (-5): \"" + std::string(160, 'm') +
                                   "...\""},
                StatusCase{"MessageOfEscapesIsCutWhole",
                           [] {
                               return AStatus_fromExceptionCodeWithMessage(
                                       EX_ILLEGAL_STATE, std::string(100, '\n').c_str());
                           },
                           [] {
                               std::string shown;
                               for (int i = 0; i < 49; ++i) shown += "\\x0a";
                               return "exception EX_ILLEGAL_STATE (-5): \"" + shown + "...\"";
                           }()}),
        [](const auto& info) { return std::string(info.param.name); });

TEST(FailureReasonTest, SystemCallFailureNamesWhatAndTheErrno) {
    FailureReason why;
    why.setErrno(EMFILE, "reply descriptor %d of %d (fd %d) could not be copied", 2, 3, 17);
    EXPECT_EQ(why.c_str(), "reply descriptor 2 of 3 (fd 17) could not be copied: " +
                                   std::string(strerror(EMFILE)) + " (errno 24)");
}

TEST(FailureReasonTest, EmptySaysSoAndLongTextIsCutToTheBuffer) {
    FailureReason why;
    EXPECT_TRUE(why.empty());
    EXPECT_STREQ(why.c_str(), "no reason known");
    why.set("%s", std::string(5000, 'r').c_str());
    EXPECT_EQ(std::string(why.c_str()), std::string(511, 'r'));
    why.append(" more");
    EXPECT_EQ(std::string(why.c_str()), std::string(511, 'r'));
}

}  // namespace
}  // namespace zubo::test
