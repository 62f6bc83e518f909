// The tools' decoding of typed bytes and their one-line descriptions of bytes and descriptors.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include "Bytes.h"

namespace zubo::tools {
namespace {

using ::testing::HasSubstr;

// One row serves both the hex and the base64 suite. The test bodies look at bytes only when ok is
// true and at error only when it is false, where error need only be a part of the message.
// GoogleTest builds test names from name, so it must be unique within its suite and hold no
// blanks.
struct DecodeCase {
    const char* name;
    const char* input;
    bool ok;
    std::vector<uint8_t> bytes;  // when ok
    const char* error;           // when not
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// DecodeCase. Without it a failing case would be shown as a raw byte dump.
void PrintTo(const DecodeCase& c, std::ostream* os) {
    *os << c.name << " \"" << c.input << '"';
}

class HexTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(HexTest, Decodes) {
    // The stale byte makes both outcomes visible: success must replace it, even with nothing for
    // the empty input, and failure must leave it alone.
    std::vector<uint8_t> out{0x55};
    std::string error;
    EXPECT_EQ(decodeHex(GetParam().input, &out, &error), GetParam().ok);
    if (GetParam().ok) {
        EXPECT_EQ(out, GetParam().bytes);
    } else {
        EXPECT_THAT(error, HasSubstr(GetParam().error));
        EXPECT_EQ(out, std::vector<uint8_t>{0x55}) << "output touched on failure";
    }
}

// Both "abc" and "a bc" hold three digits, but the second must be reported as a digit cut off by a
// separator. Positions count from zero, so the g in "0g" is at 1.
INSTANTIATE_TEST_SUITE_P(
        Cases, HexTest,
        ::testing::Values(
                DecodeCase{"Empty", "", true, {}, ""},
                DecodeCase{"MixedCase", "deadBEEF", true, {0xde, 0xad, 0xbe, 0xef}, ""},
                DecodeCase{"Separators", "de ad:be\tef", true, {0xde, 0xad, 0xbe, 0xef}, ""},
                DecodeCase{"ZeroXPrefixes", "0x00 0xff", true, {0x00, 0xff}, ""},
                DecodeCase{"OddDigitCount", "abc", false, {}, "odd number"},
                DecodeCase{"LoneDigit", "a bc", false, {}, "lone hex digit"},
                DecodeCase{"NotADigit", "0g", false, {}, "'g' at position 1 is not a hex digit"}),
        [](const ::testing::TestParamInfo<DecodeCase>& info) { return info.param.name; });

class Base64Test : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Base64Test, Decodes) {
    std::vector<uint8_t> out;
    std::string error;
    EXPECT_EQ(decodeBase64(GetParam().input, &out, &error), GetParam().ok) << error;
    if (GetParam().ok) {
        EXPECT_EQ(out, GetParam().bytes);
    } else {
        EXPECT_THAT(error, HasSubstr(GetParam().error));
    }
}

// "AP/+" is the values 0, 15, 63, 62, whose 24 bits regroup as 00 ff fe. Padding may be left out,
// but once begun it must fill the group, so "TQ" passes and "TQ=" does not. A single symbol
// carries six bits, too few for a byte.
INSTANTIATE_TEST_SUITE_P(
        Cases, Base64Test,
        ::testing::Values(DecodeCase{"Empty", "", true, {}, ""},
                          DecodeCase{"FullGroup", "TWFu", true, {'M', 'a', 'n'}, ""},
                          DecodeCase{"OnePadding", "TWE=", true, {'M', 'a'}, ""},
                          DecodeCase{"TwoPadding", "TQ==", true, {'M'}, ""},
                          DecodeCase{"NoPadding", "TQ", true, {'M'}, ""},
                          DecodeCase{"HighBytes", "AP/+", true, {0x00, 0xff, 0xfe}, ""},
                          DecodeCase{"Whitespace", "T W\nF u", true, {'M', 'a', 'n'}, ""},
                          DecodeCase{"ShortGroup", "TWF", true, {'M', 'a'}, ""},
                          DecodeCase{"OneSymbol", "T", false, {}, "truncated"},
                          DecodeCase{"ShortPadding", "TQ=", false, {}, "truncated"},
                          DecodeCase{"DataAfterPadding", "TQ==TQ==", false, {}, "after '=' padding"},
                          DecodeCase{"NotBase64", "T$Fu", false, {}, "'$' at position 1"}),
        [](const ::testing::TestParamInfo<DecodeCase>& info) { return info.param.name; });

TEST(DescribeBytesTest, TextIsQuotedAndBinaryIsHex) {
    EXPECT_EQ(describeBytes({}), "0 bytes");
    EXPECT_EQ(describeBytes({'h', 'i'}), "2 bytes \"hi\"");
    // A newline or a quote is escaped and still counts as text.
    EXPECT_EQ(describeBytes({'a', '\n', '"'}), "3 bytes \"a\\n\\\"\"");
    EXPECT_EQ(describeBytes({0x00, 0x7f, 0xff}), "3 bytes 00 7f ff");
    // The limit shortens what is shown, not the count, and the dots mark the cut.
    EXPECT_EQ(describeBytes({'a', 'b', 'c', 'd'}, 2), "4 bytes \"ab\"...");
    EXPECT_EQ(describeBytes({1, 2, 3}, 2), "3 bytes 01 02 ...");
    EXPECT_EQ(describeBytes({'o', 'n', 'e'}, 2), "3 bytes \"on\"...");
}

TEST(DescribeFdTest, SaysWhatADescriptorLeadsTo) {
    int memfd = memfd_create("describe", MFD_CLOEXEC);
    ASSERT_GE(memfd, 0);
    ASSERT_EQ(write(memfd, "frame pixels", 12), 12);
    // Reading for the description does not move the offset the owner reads from.
    off_t before = lseek(memfd, 0, SEEK_CUR);
    // The write left the offset at 12, the end of the data, so the full text can only come from
    // reading at an explicit position.
    EXPECT_EQ(describeFd(memfd), "12 bytes \"frame pixels\"");
    EXPECT_EQ(describeFd(memfd, 5), "12 bytes, starting \"frame\"...");
    EXPECT_EQ(lseek(memfd, 0, SEEK_CUR), before);
    close(memfd);

    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    // Nothing was written and the write end is still open, so a blocking read here would hang.
    EXPECT_EQ(describeFd(pipeFds[0]), "pipe");
    close(pipeFds[0]);
    close(pipeFds[1]);
    // No descriptor is opened after the close, so the number still refers to nothing.
    EXPECT_THAT(describeFd(pipeFds[0]), HasSubstr("not open"));
}

}  // namespace
}  // namespace zubo::tools
