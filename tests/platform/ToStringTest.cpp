// android::internal::ToString, which generated parcelables' toString() is made of.
#include <android/binder_to_string.h>
#include <fcntl.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TestService.h"

namespace {

// Pins the exact text ToString gives for scalars, platform handles, user types and containers.
// Three small types cover the ways a type can supply its text: a member toString(), a free one
// beside an enum, or none. The container test reuses the first two to show that elements are
// converted like single values.
struct Described {
    std::string toString() const {
        return "described";
    }
};

enum class Mode : int8_t { kOff, kOn };
// Found by argument-dependent lookup from inside ToString, so it has to stay in Mode's namespace.
std::string toString(Mode mode) {
    return mode == Mode::kOn ? "ON" : "OFF";
}

// Must gain no toString(), member or free, or the fallback text is no longer reached.
struct Opaque {
    int x = 0;
};

TEST(ToStringTest, ValuesReadAsTheyAre) {
    EXPECT_EQ(android::internal::ToString(true), "true");
    EXPECT_EQ(android::internal::ToString(false), "false");
    EXPECT_EQ(android::internal::ToString(int8_t{-5}), "-5");
    // Byte-sized integers must print as numbers, not characters, and unsigned ones keep their
    // range: 200, not -56.
    EXPECT_EQ(android::internal::ToString(uint8_t{200}), "200");
    EXPECT_EQ(android::internal::ToString(std::numeric_limits<int64_t>::min()),
              "-9223372036854775808");
    EXPECT_EQ(android::internal::ToString(1.5), "1.5");
    EXPECT_EQ(android::internal::ToString(u'A'), "A");
    EXPECT_EQ(android::internal::ToString(u'\u00e9'), "\xc3\xa9");
    EXPECT_EQ(android::internal::ToString(u'\u20ac'), "\xe2\x82\xac");
    // 0xd800 is half of a surrogate pair and has no UTF-8 form alone, so U+FFFD, the replacement
    // character, is expected.
    EXPECT_EQ(android::internal::ToString(static_cast<char16_t>(0xd800)), "\xef\xbf\xbd");
    EXPECT_EQ(android::internal::ToString(std::string("text")), "text");
}

TEST(ToStringTest, PlatformTypesShowWhatTheyHold) {
    EXPECT_EQ(android::internal::ToString(ndk::ScopedFileDescriptor()), "fd:-1");
    ndk::ScopedFileDescriptor fd(open("/dev/null", O_RDONLY | O_CLOEXEC));
    ASSERT_GE(fd.get(), 0);
    EXPECT_EQ(android::internal::ToString(fd), "fd:" + std::to_string(fd.get()));
    EXPECT_EQ(android::internal::ToString(ndk::SpAIBinder()), "binder:(null)");
    // Declared before binder so that it is destroyed after it, since the callback reports to
    // state.
    zubo::binder_test::CallbackState state;
    ndk::SpAIBinder binder = zubo::binder_test::newCallback(&state);
    // The address differs between runs, so only the prefix is checked: rfind from position 0 can
    // match nowhere but the start.
    EXPECT_EQ(android::internal::ToString(binder).rfind("binder:0x", 0), 0u);
}

TEST(ToStringTest, TypesWithTheirOwnTextUseIt) {
    EXPECT_EQ(android::internal::ToString(Described{}), "described");
    EXPECT_EQ(android::internal::ToString(Mode::kOn), "ON");
    EXPECT_EQ(android::internal::ToString(Opaque{}), "{no toString() implemented}");
}

TEST(ToStringTest, ContainersAndNullablesShowTheirElements) {
    EXPECT_EQ(android::internal::ToString(std::vector<uint8_t>{1, 255}), "[1, 255]");
    EXPECT_EQ(android::internal::ToString(std::vector<bool>{true, false}), "[true, false]");
    EXPECT_EQ(android::internal::ToString(std::vector<std::string>{}), "[]");
    EXPECT_EQ(android::internal::ToString(std::array<int32_t, 2>{3, 4}), "[3, 4]");
    EXPECT_EQ(android::internal::ToString(std::vector<std::vector<int32_t>>{{1}, {}}), "[[1], []]");
    EXPECT_EQ(android::internal::ToString(std::vector<Mode>{Mode::kOff, Mode::kOn}), "[OFF, ON]");
    EXPECT_EQ(android::internal::ToString(std::optional<std::string>()), "(null)");
    EXPECT_EQ(android::internal::ToString(std::optional<std::string>("x")), "x");
    EXPECT_EQ(android::internal::ToString(std::make_unique<int32_t>(7)), "7");
    EXPECT_EQ(android::internal::ToString(std::shared_ptr<Described>()), "(null)");
    // Parentheses make two default elements, and the filled optional adds nothing to the text
    // around them.
    EXPECT_EQ(android::internal::ToString(
                      std::optional<std::vector<Described>>(std::vector<Described>(2))),
              "[described, described]");
}

}  // namespace
