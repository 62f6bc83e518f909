// The tools' decoding of typed bytes and their one-line descriptions of bytes and descriptors.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include "Bytes.h"

namespace zubo::tools {
namespace {

using ::testing::HasSubstr;

struct DecodeCase {
    const char* input;
    bool ok;
    std::vector<uint8_t> bytes;  // when ok
    const char* error;           // when not
};

void PrintTo(const DecodeCase& c, std::ostream* os) {
    *os << '"' << c.input << '"';
}

class HexTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(HexTest, Decodes) {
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

INSTANTIATE_TEST_SUITE_P(
        Cases, HexTest,
        ::testing::Values(DecodeCase{"", true, {}, ""},
                          DecodeCase{"deadBEEF", true, {0xde, 0xad, 0xbe, 0xef}, ""},
                          DecodeCase{"de ad:be\tef", true, {0xde, 0xad, 0xbe, 0xef}, ""},
                          DecodeCase{"0x00 0xff", true, {0x00, 0xff}, ""},
                          DecodeCase{"abc", false, {}, "odd number"},
                          DecodeCase{"a bc", false, {}, "lone hex digit"},
                          DecodeCase{"0g", false, {}, "'g' at position 1 is not a hex digit"}));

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

INSTANTIATE_TEST_SUITE_P(Cases, Base64Test,
                         ::testing::Values(DecodeCase{"", true, {}, ""},
                                           DecodeCase{"TWFu", true, {'M', 'a', 'n'}, ""},
                                           DecodeCase{"TWE=", true, {'M', 'a'}, ""},
                                           DecodeCase{"TQ==", true, {'M'}, ""},
                                           DecodeCase{"TQ", true, {'M'}, ""},
                                           DecodeCase{"AP/+", true, {0x00, 0xff, 0xfe}, ""},
                                           DecodeCase{"T W\nF u", true, {'M', 'a', 'n'}, ""},
                                           DecodeCase{"TWF", true, {'M', 'a'}, ""},
                                           DecodeCase{"T", false, {}, "truncated"},
                                           DecodeCase{"TQ=", false, {}, "truncated"},
                                           DecodeCase{"TQ==TQ==", false, {}, "after '=' padding"},
                                           DecodeCase{"T$Fu", false, {}, "'$' at position 1"}));

TEST(DescribeBytesTest, TextIsQuotedAndBinaryIsHex) {
    EXPECT_EQ(describeBytes({}), "0 bytes");
    EXPECT_EQ(describeBytes({'h', 'i'}), "2 bytes \"hi\"");
    EXPECT_EQ(describeBytes({'a', '\n', '"'}), "3 bytes \"a\\n\\\"\"");
    EXPECT_EQ(describeBytes({0x00, 0x7f, 0xff}), "3 bytes 00 7f ff");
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
    EXPECT_EQ(describeFd(memfd), "12 bytes \"frame pixels\"");
    EXPECT_EQ(describeFd(memfd, 5), "12 bytes, starting \"frame\"...");
    EXPECT_EQ(lseek(memfd, 0, SEEK_CUR), before);
    close(memfd);

    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    EXPECT_EQ(describeFd(pipeFds[0]), "pipe");
    close(pipeFds[0]);
    close(pipeFds[1]);
    EXPECT_THAT(describeFd(pipeFds[0]), HasSubstr("not open"));
}

}  // namespace
}  // namespace zubo::tools
