// Parcels in one process: round trips, nullability, bounds, and object references.
#include <android/binder_parcel_utils.h>
#include <android/binder_status.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>

#include "TestService.h"

using namespace zubo::binder_test;

namespace {

// Most tests here write values into a parcel, move its position back, and read the same parcel
// again, so a result depends on where the position stands as much as on the bytes. Malformed input
// is made by hand from plain integers or raw words, since the typed writers would not produce it.
// Table-driven tests pair a name with function pointers or expected values, and SCOPED_TRACE puts
// that name into a failure message. Parcels, statuses and binders sit in scoped owners, which lets
// the descriptor counts and the destruction check show whether a reference was left behind.
ndk::ScopedAParcel newParcel() {
    return ndk::ScopedAParcel(AParcel_create());
}

// False also when fcntl() fails, so a true result proves both that the descriptor is open and that
// it carries the flag.
bool closeOnExec(int fd) {
    int flags = fcntl(fd, F_GETFD);
    return flags != -1 && (flags & FD_CLOEXEC) != 0;
}

// Appends four raw bytes to the data, as a peer could put them there.
binder_status_t writeRawWord(AParcel* parcel, const char (&bytes)[5]) {
    // The parameter type takes a literal of exactly four characters, the fifth element being its
    // terminating zero. Only the first four bytes are copied, in memory order, so the caller need
    // not think about byte order.
    int32_t word = 0;
    std::memcpy(&word, bytes, sizeof(word));
    return AParcel_writeInt32(parcel, word);
}

// Checks that reading consumes exactly what writing produced, and that data cut short gives an
// error rather than a partly filled success.
TEST(ParcelTest, ValuesRoundTripAndReadsStopAtTheEnd) {
    Values sent;
    sent.i32 = 12;
    sent.text = "text";
    sent.maybeText = "maybe";
    sent.bytes = {1, 2, 3};
    sent.maybeBytes = std::vector<uint8_t>{9};
    sent.flags = {false, true};
    sent.points = {Point{1, 2, "x"}};
    ndk::ScopedAParcel parcel = newParcel();
    ASSERT_EQ(sent.writeToParcel(parcel.get()), STATUS_OK);
    // Taken before rewinding, as the mark the position must reach again once everything has been
    // read. A reader that skipped a field, or read one too many, would end elsewhere.
    int32_t size = AParcel_getDataSize(parcel.get());
    ASSERT_EQ(AParcel_setDataPosition(parcel.get(), 0), STATUS_OK);
    Values received;
    ASSERT_EQ(received.readFromParcel(parcel.get()), STATUS_OK);
    EXPECT_TRUE(received == sent);
    EXPECT_EQ(AParcel_getDataPosition(parcel.get()), size);
    int32_t more = 0;
    // The position is at the end now, so even one more word must be refused.
    EXPECT_EQ(AParcel_readInt32(parcel.get(), &more), STATUS_NOT_ENOUGH_DATA);
    EXPECT_EQ(AParcel_setDataPosition(parcel.get(), -1), STATUS_BAD_VALUE);
    // Every shorter prefix fails to read, without reading past it.
    for (int32_t cut = 0; cut < size; cut += 4) {
        // Cuts run from 0, an empty parcel, up to size - 4. The full length is left out because it
        // would read successfully. With a size of 12, for example, the prefixes are 0, 4 and 8
        // bytes long.
        ndk::ScopedAParcel prefix = newParcel();
        ASSERT_EQ(AParcel_appendFrom(parcel.get(), prefix.get(), 0, cut), STATUS_OK);
        ASSERT_EQ(AParcel_setDataPosition(prefix.get(), 0), STATUS_OK);
        Values partial;
        EXPECT_NE(partial.readFromParcel(prefix.get()), STATUS_OK) << "cut at " << cut;
    }
}

// Five nulls of different kinds lie one after another in a single parcel. The table below must
// list its readers in the order of these writes, because each entry starts where the previous one
// stopped.
TEST(ParcelTest, NullValuesNeedTheNullableForms) {
    ndk::ScopedAParcel parcel = newParcel();
    ASSERT_EQ(AParcel_writeString(parcel.get(), nullptr, -1), STATUS_OK);
    ASSERT_EQ(AParcel_writeByteArray(parcel.get(), nullptr, -1), STATUS_OK);
    ASSERT_EQ(AParcel_writeStrongBinder(parcel.get(), nullptr), STATUS_OK);
    ASSERT_EQ(AParcel_writeParcelFileDescriptor(parcel.get(), -1), STATUS_OK);
    ASSERT_EQ(AParcel_writeInt32(parcel.get(), 0), STATUS_OK);  // a null parcelable

    // One row per kind of value: required has to refuse the null, nullable has to accept it. The
    // lambdas capture nothing, which is what lets them convert to plain function pointers.
    struct Read {
        const char* what;
        binder_status_t (*required)(const AParcel*);
        binder_status_t (*nullable)(const AParcel*);
    };
    const Read reads[] = {
            {"string",
             [](const AParcel* p) {
                 std::string s;
                 return ndk::AParcel_readString(p, &s);
             },
             [](const AParcel* p) {
                 // Starts with a value on purpose: a read that returned STATUS_OK but left "x" in
                 // place would be turned into STATUS_BAD_VALUE on the way out and fail the
                 // expectation in the loop.
                 std::optional<std::string> s = "x";
                 binder_status_t st = ndk::AParcel_readString(p, &s);
                 return st == STATUS_OK && s.has_value() ? STATUS_BAD_VALUE : st;
             }},
            {"bytes",
             [](const AParcel* p) {
                 std::vector<uint8_t> v;
                 return ndk::AParcel_readVector(p, &v);
             },
             [](const AParcel* p) {
                 // Filled beforehand for the same reason as the string: success counts only if the
                 // null emptied the optional.
                 std::optional<std::vector<uint8_t>> v = std::vector<uint8_t>{1};
                 binder_status_t st = ndk::AParcel_readVector(p, &v);
                 return st == STATUS_OK && v.has_value() ? STATUS_BAD_VALUE : st;
             }},
            {"binder",
             [](const AParcel* p) {
                 ndk::SpAIBinder b;
                 return ndk::AParcel_readRequiredStrongBinder(p, &b);
             },
             [](const AParcel* p) {
                 ndk::SpAIBinder b;
                 return ndk::AParcel_readNullableStrongBinder(p, &b);
             }},
            {"fd",
             [](const AParcel* p) {
                 ndk::ScopedFileDescriptor fd;
                 return ndk::AParcel_readRequiredParcelFileDescriptor(p, &fd);
             },
             [](const AParcel* p) {
                 ndk::ScopedFileDescriptor fd;
                 binder_status_t st = ndk::AParcel_readNullableParcelFileDescriptor(p, &fd);
                 // An empty ScopedFileDescriptor holds -1, so any other number after a successful
                 // read means that a descriptor came out of a null.
                 return st == STATUS_OK && fd.get() != -1 ? STATUS_BAD_VALUE : st;
             }},
            {"parcelable",
             [](const AParcel* p) {
                 Point point;
                 return ndk::AParcel_readParcelable(p, &point);
             },
             [](const AParcel* p) {
                 // A default Point makes the optional non-empty, so the reader has to reset it to
                 // pass.
                 std::optional<Point> point = Point{};
                 binder_status_t st = ndk::AParcel_readNullableParcelable(p, &point);
                 return st == STATUS_OK && point.has_value() ? STATUS_BAD_VALUE : st;
             }},
    };
    // Start of the null under test. Both forms read from here.
    int32_t position = 0;
    for (const Read& read : reads) {
        SCOPED_TRACE(read.what);
        ASSERT_EQ(AParcel_setDataPosition(parcel.get(), position), STATUS_OK);
        EXPECT_EQ(read.required(parcel.get()), STATUS_UNEXPECTED_NULL);
        // Rewinds again so that the nullable form sees the same null, wherever the refused read
        // left the position.
        ASSERT_EQ(AParcel_setDataPosition(parcel.get(), position), STATUS_OK);
        EXPECT_EQ(read.nullable(parcel.get()), STATUS_OK);
        // Only the successful read tells where this null ends, and that is where the next row
        // begins.
        position = AParcel_getDataPosition(parcel.get());
    }
}

// A reference is honoured only if the parcel really carries an object for it. Integers that merely
// look like one must not yield a descriptor or a binder.
TEST(ParcelTest, ObjectsCannotBeForgedFromIntegers) {
    ndk::ScopedAParcel parcel = newParcel();
    // What a descriptor or binder reference looks like, with no object behind it.
    ASSERT_EQ(AParcel_writeInt32(parcel.get(), 1), STATUS_OK);
    ASSERT_EQ(AParcel_writeInt32(parcel.get(), 0), STATUS_OK);
    ASSERT_EQ(AParcel_setDataPosition(parcel.get(), 0), STATUS_OK);
    int fd = 123;
    EXPECT_EQ(AParcel_readParcelFileDescriptor(parcel.get(), &fd), STATUS_BAD_VALUE);
    AIBinder* binder = nullptr;
    ASSERT_EQ(AParcel_setDataPosition(parcel.get(), 0), STATUS_OK);
    EXPECT_EQ(AParcel_readStrongBinder(parcel.get(), &binder), STATUS_BAD_VALUE);
    // The refused read must leave no pointer behind, since a caller would take it for a reference
    // to release.
    EXPECT_EQ(binder, nullptr);

    // A real descriptor cannot be read as a binder, nor the other way round.
    ndk::ScopedAParcel objects = newParcel();
    // This time an object does exist at position 0, so the refusal has to come from its kind and
    // not from its absence.
    ASSERT_EQ(AParcel_writeParcelFileDescriptor(objects.get(), STDIN_FILENO), STATUS_OK);
    ASSERT_EQ(AParcel_setDataPosition(objects.get(), 0), STATUS_OK);
    EXPECT_EQ(AParcel_readStrongBinder(objects.get(), &binder), STATUS_BAD_VALUE);
}

TEST(ParcelTest, HugeLengthsAreRefusedBeforeAllocating) {
    // INT32_MAX and 1 << 28 are lengths whose byte size overflows 32 bits: 2^28 elements of 8
    // bytes make 2^31, one more than INT32_MAX. 5 is modest but still more than the data holds,
    // and -2 is negative without being the null marker -1.
    for (int32_t length : {INT32_MAX, 1 << 28, 5, -2}) {
        SCOPED_TRACE(length);
        ndk::ScopedAParcel parcel = newParcel();
        ASSERT_EQ(AParcel_writeInt32(parcel.get(), length), STATUS_OK);
        // The only data after the length: four bytes, too few for even one int64_t or for a string
        // of five characters.
        ASSERT_EQ(AParcel_writeInt32(parcel.get(), 0), STATUS_OK);
        std::vector<int64_t> longs;
        std::vector<std::string> strings;
        std::string text;
        ASSERT_EQ(AParcel_setDataPosition(parcel.get(), 0), STATUS_OK);
        EXPECT_NE(ndk::AParcel_readVector(parcel.get(), &longs), STATUS_OK);
        ASSERT_EQ(AParcel_setDataPosition(parcel.get(), 0), STATUS_OK);
        EXPECT_NE(ndk::AParcel_readVector(parcel.get(), &strings), STATUS_OK);
        ASSERT_EQ(AParcel_setDataPosition(parcel.get(), 0), STATUS_OK);
        EXPECT_NE(ndk::AParcel_readString(parcel.get(), &text), STATUS_OK);
        EXPECT_TRUE(longs.empty());
        // The zero word may be taken as the start of a first string before the data runs out, so
        // one element is tolerated. More would mean that the vector was sized from the claimed
        // length.
        EXPECT_TRUE(strings.size() <= 1);
    }
}

// Writing copies the caller's descriptor and each read makes another copy, so caller, parcel and
// readers can close theirs independently.
TEST(ParcelTest, DescriptorsAreDuplicatedBothWays) {
    int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // Counted while fd is still open, which matters for the final comparison.
    int before = openFdCount();
    {
        ndk::ScopedAParcel parcel = newParcel();
        ASSERT_EQ(AParcel_writeParcelFileDescriptor(parcel.get(), fd), STATUS_OK);
        close(fd);  // the parcel has its own
        ASSERT_EQ(AParcel_setDataPosition(parcel.get(), 0), STATUS_OK);
        ndk::ScopedFileDescriptor first, second;
        ASSERT_EQ(ndk::AParcel_readRequiredParcelFileDescriptor(parcel.get(), &first), STATUS_OK);
        // Reading does not use the object up: after a rewind the same one is read again, into a
        // second descriptor.
        ASSERT_EQ(AParcel_setDataPosition(parcel.get(), 0), STATUS_OK);
        ASSERT_EQ(ndk::AParcel_readRequiredParcelFileDescriptor(parcel.get(), &second), STATUS_OK);
        EXPECT_NE(first.get(), second.get());
        struct stat a = {}, b = {};
        ASSERT_EQ(fstat(first.get(), &a), 0);
        ASSERT_EQ(fstat(second.get(), &b), 0);
        // Different numbers but the same device number: both are copies of the one opened
        // /dev/null.
        EXPECT_EQ(a.st_rdev, b.st_rdev);
    }
    // The block has closed the parcel's copy and both readers' copies. One less than before is
    // right because fd itself, included in that count, was closed inside the block.
    EXPECT_EQ(openFdCount(), before - 1);
}

// Strings are UTF-8 in the API and UTF-16 on a device's wire: only what converts is written.
TEST(ParcelTest, StringsMustBeWellFormedUtf8) {
    struct Case {
        const char* name;
        std::string bytes;
        bool valid;
    };
    // Valid and invalid rows meet at the limits. ED 9F BF is U+D7FF and passes, while ED A0 80
    // would decode to U+D800, the first surrogate. F4 8F BF BF is U+10FFFF, while F4 90 80 80
    // would be U+110000. The three overlong rows all spell '/' (2F) in more bytes than it needs.
    // The zeroBytes row gives its length explicitly, or the string would end at the first zero.
    const Case cases[] = {
            {"empty", "", true},
            {"ascii", "plain text", true},
            {"zeroBytes", std::string("a\0b\0", 4), true},
            {"twoByteForm", "caf\xc3\xa9", true},
            {"threeByteForm", "\xe2\x82\xac", true},
            {"lastBeforeSurrogates", "\xed\x9f\xbf", true},  // U+D7FF
            {"firstAfterSurrogates", "\xee\x80\x80", true},  // U+E000
            {"fourByteForm", "\xf0\x9f\x93\xb7", true},
            {"lastCodePoint", "\xf4\x8f\xbf\xbf", true},  // U+10FFFF
            {"strayContinuation", "a\x80", false},
            {"cutShortAtTheEnd", "caf\xc3", false},
            {"fourByteFormCutShort", "\xf0\x9f\x93", false},
            {"missingContinuation",
             "\xe2\x82"
             "x",
             false},
            {"overlongTwoBytes", "\xc0\xaf", false},
            {"overlongThreeBytes", "\xe0\x80\xaf", false},
            {"overlongFourBytes", "\xf0\x80\x80\xaf", false},
            {"highSurrogate", "\xed\xa0\x80", false},
            {"lowSurrogate", "\xed\xbf\xbf", false},
            {"aboveLastCodePoint", "\xf4\x90\x80\x80", false},
            {"leadByteF5", "\xf5\x80\x80\x80", false},
            {"byteFF", "ok\xff", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const binder_status_t expected = c.valid ? STATUS_OK : STATUS_BAD_VALUE;
        ndk::ScopedAParcel parcel = newParcel();
        // A word in front, so that a refused write can be seen to keep earlier data: size and
        // position must stay at 4, not fall back to 0.
        ASSERT_EQ(AParcel_writeInt32(parcel.get(), 7), STATUS_OK);
        EXPECT_EQ(ndk::AParcel_writeString(parcel.get(), c.bytes), expected);
        if (!c.valid) {
            // Refused before anything was written.
            EXPECT_EQ(AParcel_getDataSize(parcel.get()), 4);
            EXPECT_EQ(AParcel_getDataPosition(parcel.get()), 4);
        }
        // The elements of a string vector must pass the same check as a single string.
        EXPECT_EQ(ndk::AParcel_writeVector(parcel.get(), std::vector<std::string>{c.bytes}),
                  expected);
        if (!c.valid) continue;
        // Skips the leading 7. The vector is then read straight after the string, so this also
        // checks that reading the string stops exactly where the vector begins.
        ASSERT_EQ(AParcel_setDataPosition(parcel.get(), 4), STATUS_OK);
        std::string text;
        std::vector<std::string> texts;
        ASSERT_EQ(ndk::AParcel_readString(parcel.get(), &text), STATUS_OK);
        EXPECT_EQ(text, c.bytes);
        ASSERT_EQ(ndk::AParcel_readVector(parcel.get(), &texts), STATUS_OK);
        EXPECT_EQ(texts, std::vector<std::string>{c.bytes});
    }
}

// The writer refuses such text, so the bytes are placed by hand: the reader has to check for
// itself and not rely on the sender having done so.
TEST(ParcelTest, MalformedStringFromAPeerIsRefused) {
    // Length 2, then C0 AF (an overlong '/') and the terminator, laid out as written strings are.
    ndk::ScopedAParcel parcel = newParcel();
    ASSERT_EQ(AParcel_writeInt32(parcel.get(), 2), STATUS_OK);
    ASSERT_EQ(writeRawWord(parcel.get(), "\xc0\xaf\0\0"), STATUS_OK);
    ASSERT_EQ(AParcel_setDataPosition(parcel.get(), 0), STATUS_OK);
    // Given a value first, to show that a refused read changes neither the output nor, as checked
    // below, the position.
    std::string text = "untouched";
    EXPECT_EQ(ndk::AParcel_readString(parcel.get(), &text), STATUS_BAD_VALUE);
    EXPECT_EQ(text, "untouched");
    EXPECT_EQ(AParcel_getDataPosition(parcel.get()), 0);
}

// The stand-in's own descriptors do not leak into programs the process executes, as a device's
// driver installs received descriptors close-on-exec.
TEST(ParcelTest, DescriptorCopiesAreCloseOnExec) {
    int fd = open("/dev/null", O_RDONLY);  // deliberately inheritable
    ASSERT_GE(fd, 0);
    // Confirms the starting point: a flag found on the copies later was set by the parcel code,
    // not present on the original.
    ASSERT_FALSE(closeOnExec(fd));
    // The parcel does not reveal the number of its copy, so it is found by comparing the open
    // descriptors around the write. If 0 to 3 are open before and 0 to 4 after, the copy is 4.
    std::set<int> before = openFds();
    ndk::ScopedAParcel parcel = newParcel();
    ASSERT_EQ(AParcel_writeParcelFileDescriptor(parcel.get(), fd), STATUS_OK);
    std::set<int> after = openFds();
    std::vector<int> copies;
    for (int open : after) {
        if (before.count(open) == 0) copies.push_back(open);
    }
    // Exactly one copy per write. It also has to stop the test here, as the next line indexes the
    // first element.
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_TRUE(closeOnExec(copies[0])) << "the parcel's copy";
    ASSERT_EQ(AParcel_setDataPosition(parcel.get(), 0), STATUS_OK);
    ndk::ScopedFileDescriptor read;
    ASSERT_EQ(ndk::AParcel_readRequiredParcelFileDescriptor(parcel.get(), &read), STATUS_OK);
    EXPECT_TRUE(closeOnExec(read.get())) << "the reader's copy";
    close(fd);
}

// Each object sits at the position its reference was written at: data naming it anywhere else
// is refused, so one descriptor cannot be read out many times.
TEST(ParcelTest, AnObjectIsReadOnlyWhereItWasWritten) {
    // Declared before the binder so that it outlives it: the object reports its destruction here.
    CallbackState state;
    ndk::SpAIBinder binder = newCallback(&state);
    ndk::ScopedFileDescriptor devNull(open("/dev/null", O_RDONLY | O_CLOEXEC));
    ASSERT_GE(devNull.get(), 0);
    // Both writers get the binder and the descriptor and ignore the one they don't use, so a
    // single loop can serve both kinds.
    struct Case {
        const char* what;
        binder_status_t (*write)(AParcel*, AIBinder*, int);
        binder_status_t (*read)(const AParcel*);
    };
    const Case cases[] = {
            {"fd",
             [](AParcel* p, AIBinder*, int fd) { return AParcel_writeParcelFileDescriptor(p, fd); },
             [](const AParcel* p) {
                 ndk::ScopedFileDescriptor fd;
                 return ndk::AParcel_readRequiredParcelFileDescriptor(p, &fd);
             }},
            {"binder", [](AParcel* p, AIBinder* b, int) { return AParcel_writeStrongBinder(p, b); },
             [](const AParcel* p) {
                 ndk::SpAIBinder read;
                 return ndk::AParcel_readRequiredStrongBinder(p, &read);
             }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ndk::ScopedAParcel parcel = newParcel();
        ASSERT_EQ(c.write(parcel.get(), binder.get(), devNull.get()), STATUS_OK);
        // The same reference (present, object 0) again, as plain integers.
        ASSERT_EQ(AParcel_writeInt32(parcel.get(), 1), STATUS_OK);
        // Index 0 is a valid one, as the parcel does hold an object. What is wrong with the second
        // reference is only its position.
        ASSERT_EQ(AParcel_writeInt32(parcel.get(), 0), STATUS_OK);
        ASSERT_EQ(AParcel_setDataPosition(parcel.get(), 0), STATUS_OK);
        EXPECT_EQ(c.read(parcel.get()), STATUS_OK);
        // The end of the genuine reference and the start of the copied one. The refused read must
        // leave the position here.
        const int32_t copyAt = AParcel_getDataPosition(parcel.get());
        EXPECT_EQ(c.read(parcel.get()), STATUS_BAD_VALUE);
        EXPECT_EQ(AParcel_getDataPosition(parcel.get()), copyAt);
        // Rewinding and reading the object where it is still works.
        ASSERT_EQ(AParcel_setDataPosition(parcel.get(), 0), STATUS_OK);
        EXPECT_EQ(c.read(parcel.get()), STATUS_OK);
    }
    // The parcels and the references read from them ended with their loop passes, so this should
    // be the last reference. One left behind by a parcel would keep the object alive and fail the
    // wait.
    binder = ndk::SpAIBinder();
    EXPECT_TRUE(state.destroyed.waitFor(1));
}

// An exception travels inside the reply as data, whereas a transport failure never enters the
// parcel. The table covers the first, the code after the loop the second.
TEST(ParcelTest, StatusHeadersRoundTrip) {
    struct Case {
        const char* what;
        AStatus* (*make)();
        binder_exception_t exception;
        int32_t serviceSpecific;
        const char* message;
    };
    const Case cases[] = {
            {"ok", [] { return AStatus_newOk(); }, EX_NONE, 0, ""},
            {"serviceSpecific",
             [] { return AStatus_fromServiceSpecificErrorWithMessage(-42, "broken"); },
             EX_SERVICE_SPECIFIC, -42, "broken"},
            {"exception",
             [] { return AStatus_fromExceptionCodeWithMessage(EX_ILLEGAL_ARGUMENT, "bad"); },
             EX_ILLEGAL_ARGUMENT, 0, "bad"},
            // A message that does not convert to UTF-16 goes empty rather than failing the reply.
            {"messageNotUtf8",
             [] { return AStatus_fromExceptionCodeWithMessage(EX_ILLEGAL_STATE, "bad \xff"); },
             EX_ILLEGAL_STATE, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ndk::ScopedAStatus sent(c.make());
        ndk::ScopedAParcel parcel = newParcel();
        ASSERT_EQ(AParcel_writeStatusHeader(parcel.get(), sent.get()), STATUS_OK);
        ASSERT_EQ(AParcel_setDataPosition(parcel.get(), 0), STATUS_OK);
        AStatus* raw = nullptr;
        ASSERT_EQ(AParcel_readStatusHeader(parcel.get(), &raw), STATUS_OK);
        // The caller owns the status it was handed, so it is wrapped at once to be freed at the
        // end of the pass.
        ndk::ScopedAStatus received(raw);
        EXPECT_EQ(received.getExceptionCode(), c.exception);
        EXPECT_EQ(received.getServiceSpecificError(), c.serviceSpecific);
        EXPECT_STREQ(received.getMessage(), c.message);
        // STATUS_OK even for the exceptions: the transaction itself worked, and the error is told
        // by the exception code alone.
        EXPECT_EQ(received.getStatus(), STATUS_OK);
    }
    // A transport failure is not written: it becomes the transaction's result.
    ndk::ScopedAStatus failed = ndk::ScopedAStatus::fromStatus(STATUS_DEAD_OBJECT);
    EXPECT_EQ(failed.getExceptionCode(), EX_TRANSACTION_FAILED);
    EXPECT_EQ(failed.getStatus(), STATUS_DEAD_OBJECT);
    ndk::ScopedAParcel parcel = newParcel();
    // The write hands back the status's own transport error and leaves the parcel empty, so a
    // caller that returns this result passes the failure on.
    EXPECT_EQ(AParcel_writeStatusHeader(parcel.get(), failed.get()), STATUS_DEAD_OBJECT);
    EXPECT_EQ(AParcel_getDataSize(parcel.get()), 0);
    // An exception code alone names no particular transport error, so the general one stands in.
    EXPECT_EQ(ndk::ScopedAStatus::fromExceptionCode(EX_TRANSACTION_FAILED).getStatus(),
              STATUS_FAILED_TRANSACTION);
    // Converting a success must give an ok status, not a failed transaction that carries
    // STATUS_OK.
    EXPECT_TRUE(ndk::ScopedAStatus::fromStatus(STATUS_OK).isOk());
}

}  // namespace
