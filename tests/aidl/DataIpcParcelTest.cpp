// DataIPC through an in-process parcel: the wire layout (size header, field order, the null
// marker a method argument carries), forward and backward compatibility through the size
// header, and parcels that a broken or hostile peer could send.

#include <aidl/vendor/zubo/hardware/zubocameraprovider/IZuboCameraProvider.h>
#include <android/binder_parcel.h>
#include <android/binder_parcel_utils.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ParcelFixtures.h"

namespace {

using ::aidl::vendor::zubo::hardware::zubocameraprovider::IZuboCameraProvider;
using DataIPC = IZuboCameraProvider::DataIPC;

TEST(DataIpcParcelTest, DefaultsAreZeroOrEmpty) {
    DataIPC data;
    EXPECT_TRUE(data.module.empty());
    EXPECT_TRUE(data.sender.empty());
    EXPECT_EQ(0, data.sequence);
    EXPECT_TRUE(data.command.empty());
    EXPECT_TRUE(data.payload.empty());
    EXPECT_TRUE(data.fds.empty());
    EXPECT_TRUE(data.message.empty());
    EXPECT_EQ(0, data.timestampNs);
    EXPECT_EQ(0, data.flags);
    EXPECT_EQ(0, data.result);
}

// Descriptors are compared by the file they refer to, because the record read back holds its own
// descriptors with other numbers.
TEST(DataIpcParcelTest, RoundTripKeepsEveryField) {
    ScopedParcel parcel;
    const DataIPC written = makeFullDataIpc();
    ASSERT_EQ(STATUS_OK, written.writeToParcel(parcel.get()));
    ASSERT_EQ(STATUS_OK, AParcel_setDataPosition(parcel.get(), 0));

    DataIPC read;
    ASSERT_EQ(STATUS_OK, read.readFromParcel(parcel.get()));
    expectSameFieldsExceptFds(written, read);
    ASSERT_EQ(written.fds.size(), read.fds.size());
    for (size_t i = 0; i < read.fds.size(); ++i) {
        EXPECT_TRUE(sameOpenFile(written.fds[i].get(), read.fds[i].get())) << "fd " << i;
    }
    // Nothing may be left over: the read has to end exactly where the written record ends.
    EXPECT_EQ(AParcel_getDataSize(parcel.get()), AParcel_getDataPosition(parcel.get()));
}

TEST(DataIpcParcelTest, RoundTripOfDefaultsEqualsDefaults) {
    ScopedParcel parcel;
    ASSERT_EQ(STATUS_OK, DataIPC().writeToParcel(parcel.get()));
    ASSERT_EQ(STATUS_OK, AParcel_setDataPosition(parcel.get(), 0));
    // The target starts out full, so a field that the read failed to overwrite would differ from
    // the default. Its descriptors are dropped beforehand, so stale values are tested for the
    // other fields only.
    DataIPC read = makeFullDataIpc();
    read.fds.clear();
    ASSERT_EQ(STATUS_OK, read.readFromParcel(parcel.get()));
    EXPECT_EQ(DataIPC(), read);
}

// The layout written field by field with the parcel's own primitives, then read back as a
// DataIPC: this pins the field order and the size header, which a round trip alone cannot.
TEST(DataIpcParcelTest, ReadsTheDeclaredLayout) {
    ScopedParcel parcel;
    const DataIPC expected = makeFullDataIpc();
    writeLayout(parcel.get(), expected, kAllFields, /*sizeOverride=*/std::nullopt);
    // Taken before the rewind, since the position is then the end of the record. The read below
    // must stop at the same place.
    const int32_t end = AParcel_getDataPosition(parcel.get());
    ASSERT_EQ(STATUS_OK, AParcel_setDataPosition(parcel.get(), 0));

    DataIPC read;
    ASSERT_EQ(STATUS_OK, read.readFromParcel(parcel.get()));
    expectSameFieldsExceptFds(expected, read);
    ASSERT_EQ(expected.fds.size(), read.fds.size());
    EXPECT_EQ(end, AParcel_getDataPosition(parcel.get()));
}

// The reverse direction: the generated writer produces the record and readLayout takes it apart
// field by field. readLayout also checks that the size header equals the bytes consumed, so a
// wrong header fails here even when the fields are right.
TEST(DataIpcParcelTest, WritesTheDeclaredLayout) {
    ScopedParcel parcel;
    const DataIPC written = makeFullDataIpc();
    ASSERT_EQ(STATUS_OK, written.writeToParcel(parcel.get()));
    const int32_t end = AParcel_getDataPosition(parcel.get());
    ASSERT_EQ(STATUS_OK, AParcel_setDataPosition(parcel.get(), 0));

    const DataIPC read = readLayout(parcel.get());
    expectSameFieldsExceptFds(written, read);
    EXPECT_EQ(written.fds.size(), read.fds.size());
    EXPECT_EQ(end, AParcel_getDataPosition(parcel.get()));
}

// A newer peer appends fields this version does not know; the size header lets us skip them
// and leave the parcel positioned on whatever follows the record.
TEST(DataIpcParcelTest, SkipsTrailingFieldsOfANewerVersion) {
    ScopedParcel parcel;
    const DataIPC written = makeFullDataIpc();
    ASSERT_EQ(STATUS_OK, written.writeToParcel(parcel.get()));
    // These two values play the unknown fields. They go directly behind the last known field,
    // while the size header still holds the shorter length.
    ASSERT_EQ(STATUS_OK, AParcel_writeInt64(parcel.get(), 0x1122334455667788));
    ASSERT_EQ(STATUS_OK, ndk::AParcel_writeString(parcel.get(), std::string("newer field")));
    const int32_t recordEnd = AParcel_getDataPosition(parcel.get());
    ASSERT_EQ(STATUS_OK, AParcel_setDataPosition(parcel.get(), 0));
    // Patches the size header to cover the added fields. The size counts from the start of the
    // header itself, and this record starts at position 0, so the end position is also the size.
    ASSERT_EQ(STATUS_OK, AParcel_writeInt32(parcel.get(), recordEnd));
    ASSERT_EQ(STATUS_OK, AParcel_setDataPosition(parcel.get(), recordEnd));
    // The sentinel lies outside the record. Reading it back proves that the reader jumped to the
    // end given by the header and did not stop after the last field it knows.
    ASSERT_EQ(STATUS_OK, AParcel_writeInt32(parcel.get(), kSentinel));
    ASSERT_EQ(STATUS_OK, AParcel_setDataPosition(parcel.get(), 0));

    DataIPC read;
    ASSERT_EQ(STATUS_OK, read.readFromParcel(parcel.get()));
    expectSameFieldsExceptFds(written, read);
    int32_t next = 0;
    ASSERT_EQ(STATUS_OK, AParcel_readInt32(parcel.get(), &next));
    EXPECT_EQ(kSentinel, next);
}

// An older peer sends only a leading part of the fields; the rest keep their defaults.
TEST(DataIpcParcelTest, LeavesFieldsAnOlderVersionLacksAtDefaults) {
    const DataIPC full = makeFullDataIpc();
    // With fields at 3, for example, module, sender and sequence are sent and everything from
    // command on must keep its default. At 0 the record is just its size header. The full set is
    // left out because the layout tests cover it.
    for (int fields = 0; fields < kAllFields; ++fields) {
        SCOPED_TRACE("fields sent: " + std::to_string(fields));
        ScopedParcel parcel;
        writeLayout(parcel.get(), full, fields, std::nullopt);
        // Without data behind the short record, a reader that ignored the size header would merely
        // run out of input. With the sentinel there, it would take these bytes for the next field,
        // and the checks below would notice.
        ASSERT_EQ(STATUS_OK, AParcel_writeInt32(parcel.get(), kSentinel));
        ASSERT_EQ(STATUS_OK, AParcel_setDataPosition(parcel.get(), 0));

        DataIPC read;
        ASSERT_EQ(STATUS_OK, read.readFromParcel(parcel.get()));
        DataIPC expected = keepLeadingFields(full, fields);
        expectSameFieldsExceptFds(expected, read);
        EXPECT_EQ(expected.fds.size(), read.fds.size());
        int32_t next = 0;
        ASSERT_EQ(STATUS_OK, AParcel_readInt32(parcel.get(), &next));
        EXPECT_EQ(kSentinel, next);
    }
}

// A record whose size header promises all fields but whose data stops early.
TEST(DataIpcParcelTest, TruncatedRecordFailsAtEveryFieldBoundary) {
    const DataIPC full = makeFullDataIpc();
    for (int fields = 0; fields < kAllFields; ++fields) {
        SCOPED_TRACE("fields present: " + std::to_string(fields));
        ScopedParcel parcel;
        // The header claims 1048576 bytes, far more than is written, so the reader cannot take the
        // end of the data for the end of an older peer's record. It goes on to the next field and
        // must report the failed read. With fields at 9, only result is lacking.
        writeLayout(parcel.get(), full, fields, /*sizeOverride=*/1 << 20);
        ASSERT_EQ(STATUS_OK, AParcel_setDataPosition(parcel.get(), 0));
        DataIPC read;
        EXPECT_NE(STATUS_OK, read.readFromParcel(parcel.get()));
    }
}

// One bad parcel. The name becomes part of the test's name, so it must be unique in the suite and
// consist of letters, digits or underscores. The function receives an empty parcel and need not
// rewind it, as the test does that.
struct MalformedCase {
    const char* name;
    std::function<void(AParcel*)> write;
};

class DataIpcMalformedTest : public ::testing::TestWithParam<MalformedCase> {};

// Any error status will do, since the cases fail at different steps of the read and with different
// codes.
TEST_P(DataIpcMalformedTest, ReadFailsWithAnErrorStatus) {
    ScopedParcel parcel;
    GetParam().write(parcel.get());
    ASSERT_EQ(STATUS_OK, AParcel_setDataPosition(parcel.get(), 0));
    DataIPC read;
    EXPECT_NE(STATUS_OK, read.readFromParcel(parcel.get()));
}

// Each case writes a size header (large enough to cover what follows) and then bad content.
void header(AParcel* p) {
    // If the size were too small, the reader would treat the record as complete at that point and
    // return success with defaults, and the bad content behind it would never be looked at.
    AParcel_writeInt32(p, 1 << 16);
}
// Fills string fields with valid values so that a case can reach a later field. A count of 2
// covers module and sender; after an integer for sequence, a count of 1 covers command.
void goodStrings(AParcel* p, int count) {
    for (int i = 0; i < count; ++i) ndk::AParcel_writeString(p, std::string("s"));
}

// The cases go deeper into the record as the list goes on: first the size header, then the first
// string, then the payload, then the descriptors. Each one keeps the fields before its fault
// valid, so that the fault is what stops the read.
INSTANTIATE_TEST_SUITE_P(
        Parcels, DataIpcMalformedTest,
        ::testing::Values(
                MalformedCase{"EmptyParcel", [](AParcel*) {}},
                MalformedCase{"ShortSizeHeader", [](AParcel* p) { AParcel_writeBool(p, true); }},
                MalformedCase{"ZeroSize", [](AParcel* p) { AParcel_writeInt32(p, 0); }},
                MalformedCase{"SizeBelowHeader", [](AParcel* p) { AParcel_writeInt32(p, 3); }},
                MalformedCase{"NegativeSize", [](AParcel* p) { AParcel_writeInt32(p, -64); }},
                MalformedCase{"SizeOverflowsPosition",
                              [](AParcel* p) {
                                  AParcel_writeInt32(p, INT32_MAX);
                                  // Nothing follows module and sender, so a reader that accepts
                                  // the huge size still finds no data for sequence.
                                  goodStrings(p, 2);
                              }},
                MalformedCase{"NullModuleString",
                              [](AParcel* p) {
                                  header(p);
                                  // A length of -1 is how a parcel marks a null string, which a
                                  // plain std::string field cannot hold.
                                  AParcel_writeInt32(p, -1);
                              }},
                MalformedCase{"StringLongerThanParcel",
                              [](AParcel* p) {
                                  header(p);
                                  // The length announces 16777216 characters, but only the four
                                  // bytes of the next integer are there.
                                  AParcel_writeInt32(p, 1 << 24);
                                  AParcel_writeInt32(p, 0x41414141);
                              }},
                MalformedCase{"StringLengthNegative",
                              [](AParcel* p) {
                                  header(p);
                                  // Negative like the null marker but not equal to it, so a check
                                  // for -1 alone would let it through.
                                  AParcel_writeInt32(p, -7);
                              }},
                MalformedCase{"PayloadLongerThanParcel",
                              [](AParcel* p) {
                                  header(p);
                                  goodStrings(p, 2);
                                  // The 5 stands for sequence and the string after it for command,
                                  // which makes the next integer the payload's length.
                                  AParcel_writeInt32(p, 5);
                                  goodStrings(p, 1);
                                  AParcel_writeInt32(p, INT32_MAX);
                              }},
                MalformedCase{"NullPayload",
                              [](AParcel* p) {
                                  header(p);
                                  goodStrings(p, 2);
                                  AParcel_writeInt32(p, 5);
                                  goodStrings(p, 1);
                                  // For an array, too, -1 as the length means null, and payload is
                                  // not nullable.
                                  AParcel_writeInt32(p, -1);
                              }},
                MalformedCase{"MoreFdsThanParcelHolds",
                              [](AParcel* p) {
                                  header(p);
                                  goodStrings(p, 2);
                                  AParcel_writeInt32(p, 5);
                                  goodStrings(p, 1);
                                  // An empty payload is valid, so the reader moves on to the
                                  // descriptor count, which promises 1048576 entries with no data
                                  // behind it.
                                  AParcel_writeInt32(p, 0);
                                  AParcel_writeInt32(p, 1 << 20);
                              }},
                MalformedCase{"FdSlotHoldsAPlainInteger",
                              [](AParcel* p) {
                                  header(p);
                                  goodStrings(p, 2);
                                  AParcel_writeInt32(p, 5);
                                  goodStrings(p, 1);
                                  AParcel_writeInt32(p, 0);
                                  // One descriptor is announced. The integers after it take up the
                                  // place of the entry, but the parcel contains no descriptor
                                  // object to hand out.
                                  AParcel_writeInt32(p, 1);
                                  AParcel_writeInt32(p, 1);
                                  AParcel_writeInt32(p, 0);
                              }}),
        [](const ::testing::TestParamInfo<MalformedCase>& info) { return info.param.name; });

// A method argument or reply carries a non-null marker in front of the record; a peer that
// sends the null marker for a non-nullable DataIPC is refused.
TEST(DataIpcParcelTest, NullMarkerIsRefusedForANonNullableRecord) {
    ScopedParcel parcel;
    // This zero is taken as the marker and not as a size, because AParcel_readParcelable reads the
    // marker before it lets the record read itself.
    ASSERT_EQ(STATUS_OK, AParcel_writeInt32(parcel.get(), 0));
    ASSERT_EQ(STATUS_OK, AParcel_setDataPosition(parcel.get(), 0));
    DataIPC read;
    EXPECT_EQ(STATUS_UNEXPECTED_NULL, ndk::AParcel_readParcelable(parcel.get(), &read));
}

// The records are made without descriptors because each call would create new ones, and those
// compare by number. That way base and changed differ in nothing but the one change applied.
TEST(DataIpcParcelTest, EqualityComparesEveryField) {
    const DataIPC base = makeFullDataIpc(/*withFds=*/false);
    EXPECT_EQ(base, base);
    // One change for each field, in declaration order. A field added to the record needs an entry
    // here, or its part in the comparison goes untested.
    const std::vector<std::function<void(DataIPC&)>> changes = {
            [](DataIPC& d) { d.module += "x"; },
            [](DataIPC& d) { d.sender += "x"; },
            [](DataIPC& d) { d.sequence++; },
            [](DataIPC& d) { d.command += "x"; },
            [](DataIPC& d) { d.payload.push_back(0); },
            [](DataIPC& d) { d.fds.emplace_back(-1); },
            [](DataIPC& d) { d.message += "x"; },
            [](DataIPC& d) { d.timestampNs++; },
            [](DataIPC& d) { d.flags++; },
            [](DataIPC& d) { d.result++; },
    };
    for (size_t i = 0; i < changes.size(); ++i) {
        // Built anew on each pass so that changes do not pile up; otherwise an ignored field would
        // be hidden by an earlier difference.
        DataIPC changed = makeFullDataIpc(/*withFds=*/false);
        changes[i](changed);
        EXPECT_NE(base, changed) << "change " << i;
        EXPECT_FALSE(base == changed) << "change " << i;
        // Unequal records must also be ordered one way or the other. Which one comes first is left
        // open.
        EXPECT_TRUE(base < changed || changed < base) << "change " << i;
    }
}

// Only names and values are checked: the quoting and layout are the generator's business.
TEST(DataIpcParcelTest, ToStringNamesTheFields) {
    // Strings, a negative number and a 64-bit value are looked for, so a value cut to 32 bits
    // would be noticed.
    const std::string text = makeFullDataIpc(/*withFds=*/false).toString();
    for (const char* part : {"DataIPC", "module", "camera.kmx", "command", "captureStill", "result",
                             "-12", "timestampNs", "1234567890123"}) {
        EXPECT_NE(std::string::npos, text.find(part)) << part << " in " << text;
    }
}

}  // namespace
