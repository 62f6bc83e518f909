/*
 * Supplies the parcel tests with sample records and with a second, handwritten account of the wire
 * format. writeLayout and readLayout go through the fields one at a time with parcel primitives,
 * so the generated code is checked against something other than itself. The field order in
 * writeLayout, readLayout and keepLeadingFields has to agree, and a new field must be added to all
 * three as well as to the clone and comparison helpers.
 */
#include "ParcelFixtures.h"

#include <android/binder_parcel_utils.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// An anonymous in-memory file leaves nothing on disk to clean up. After the write, its offset
// stands at the end of the text.
ndk::ScopedFileDescriptor memfdWith(const std::string& text) {
    ndk::ScopedFileDescriptor fd(memfd_create("aidl-test", MFD_CLOEXEC));
    EXPECT_GE(fd.get(), 0);
    EXPECT_EQ(static_cast<ssize_t>(text.size()), write(fd.get(), text.data(), text.size()));
    return fd;
}

}  // namespace

DataIpc makeFullDataIpc(bool withFds) {
    DataIpc data;
    data.module = "camera.kmx";
    data.sender = "tests.aidl";
    data.sequence = 77;
    data.command = "captureStill";
    // The cast wraps the values at 256, so bytes above 127 occur as well: i = 36 gives 252 and i =
    // 37 gives 3.
    for (int i = 0; i < 300; ++i) data.payload.push_back(static_cast<uint8_t>(i * 7));
    data.payload[10] = 0;  // embedded zero bytes must survive
    if (withFds) {
        // Each file has its own text, fd0 to fd2, so that swapped descriptors can be told apart.
        for (int i = 0; i < 3; ++i) data.fds.push_back(memfdWith("fd" + std::to_string(i)));
    }
    // Multi-byte UTF-8 sequences, so that a faulty text conversion on the way through the parcel
    // would show.
    data.message = "d\xc3\xa9tail \xe2\x9c\x93";
    data.timestampNs = 1234567890123;
    data.flags = 0x5a;
    data.result = -12;
    return data;
}

DataIpc cloneDataIpc(const DataIpc& data) {
    DataIpc copy;
    copy.module = data.module;
    copy.sender = data.sender;
    copy.sequence = data.sequence;
    copy.command = data.command;
    copy.payload = data.payload;
    // Each duplicate has a new number but refers to the same open file, and the copy closes it
    // independently of the original.
    for (const auto& fd : data.fds) copy.fds.push_back(fd.dup());
    copy.message = data.message;
    copy.timestampNs = data.timestampNs;
    copy.flags = data.flags;
    copy.result = data.result;
    return copy;
}

// Clones the whole record, then resets the tail. With fields at 4, module, sender, sequence and
// command stay and the rest return to their defaults; 0 resets everything and 10 nothing.
DataIpc keepLeadingFields(const DataIpc& data, int fields) {
    DataIpc copy = cloneDataIpc(data);
    DataIpc defaults;
    if (fields <= 0) copy.module = defaults.module;
    if (fields <= 1) copy.sender = defaults.sender;
    if (fields <= 2) copy.sequence = defaults.sequence;
    if (fields <= 3) copy.command = defaults.command;
    if (fields <= 4) copy.payload.clear();
    if (fields <= 5) copy.fds.clear();
    if (fields <= 6) copy.message = defaults.message;
    if (fields <= 7) copy.timestampNs = defaults.timestampNs;
    if (fields <= 8) copy.flags = defaults.flags;
    if (fields <= 9) copy.result = defaults.result;
    return copy;
}

// EXPECT lets the comparison continue after a mismatch, so one run reports all differing fields.
void expectSameFieldsExceptFds(const DataIpc& expected, const DataIpc& actual) {
    EXPECT_EQ(expected.module, actual.module);
    EXPECT_EQ(expected.sender, actual.sender);
    EXPECT_EQ(expected.sequence, actual.sequence);
    EXPECT_EQ(expected.command, actual.command);
    EXPECT_EQ(expected.payload, actual.payload);
    EXPECT_EQ(expected.message, actual.message);
    EXPECT_EQ(expected.timestampNs, actual.timestampNs);
    EXPECT_EQ(expected.flags, actual.flags);
    EXPECT_EQ(expected.result, actual.result);
}

// Device and inode together identify a file, whatever the descriptor numbers. An invalid
// descriptor makes fstat fail and counts as not the same.
bool sameOpenFile(int a, int b) {
    struct stat sa {};
    struct stat sb {};
    if (fstat(a, &sa) != 0 || fstat(b, &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::string fileContents(int fd) {
    std::string text(4096, '\0');
    // Reads from offset 0 without moving the shared offset, so earlier writes do not matter. At
    // most 4096 bytes are returned, and a failed read gives an empty string.
    ssize_t n = pread(fd, text.data(), text.size(), 0);
    text.resize(n < 0 ? 0 : static_cast<size_t>(n));
    return text;
}

void writeLayout(AParcel* parcel, const DataIpc& data, int fields,
                 std::optional<int32_t> sizeOverride) {
    const int32_t start = AParcel_getDataPosition(parcel);
    // Holds the place of the size, which is not known until the fields are written.
    ASSERT_EQ(STATUS_OK, AParcel_writeInt32(parcel, 0));
    const std::vector<std::function<binder_status_t()>> writers = {
            [&] { return ndk::AParcel_writeString(parcel, data.module); },
            [&] { return ndk::AParcel_writeString(parcel, data.sender); },
            [&] { return AParcel_writeInt32(parcel, data.sequence); },
            [&] { return ndk::AParcel_writeString(parcel, data.command); },
            [&] { return ndk::AParcel_writeVector(parcel, data.payload); },
            [&] { return ndk::AParcel_writeVector(parcel, data.fds); },
            [&] { return ndk::AParcel_writeString(parcel, data.message); },
            [&] { return AParcel_writeInt64(parcel, data.timestampNs); },
            [&] { return AParcel_writeInt32(parcel, data.flags); },
            [&] { return AParcel_writeInt32(parcel, data.result); },
    };
    ASSERT_EQ(static_cast<size_t>(kAllFields), writers.size());
    for (int i = 0; i < fields; ++i) ASSERT_EQ(STATUS_OK, writers[i]()) << "field " << i;
    const int32_t end = AParcel_getDataPosition(parcel);
    ASSERT_EQ(STATUS_OK, AParcel_setDataPosition(parcel, start));
    // The size includes its own four bytes, so a record without fields has size 4. An override
    // changes only this number, never the data behind it.
    ASSERT_EQ(STATUS_OK, AParcel_writeInt32(parcel, sizeOverride.value_or(end - start)));
    // Back to the end, so that a caller can append data after the record.
    ASSERT_EQ(STATUS_OK, AParcel_setDataPosition(parcel, end));
}

// Uses EXPECT throughout because ASSERT cannot be used in a function that returns a value. After a
// failed read it therefore carries on and reports further failures.
DataIpc readLayout(const AParcel* parcel) {
    DataIpc data;
    const int32_t start = AParcel_getDataPosition(parcel);
    int32_t size = 0;
    EXPECT_EQ(STATUS_OK, AParcel_readInt32(parcel, &size));
    EXPECT_EQ(STATUS_OK, ndk::AParcel_readString(parcel, &data.module));
    EXPECT_EQ(STATUS_OK, ndk::AParcel_readString(parcel, &data.sender));
    EXPECT_EQ(STATUS_OK, AParcel_readInt32(parcel, &data.sequence));
    EXPECT_EQ(STATUS_OK, ndk::AParcel_readString(parcel, &data.command));
    EXPECT_EQ(STATUS_OK, ndk::AParcel_readVector(parcel, &data.payload));
    EXPECT_EQ(STATUS_OK, ndk::AParcel_readVector(parcel, &data.fds));
    EXPECT_EQ(STATUS_OK, ndk::AParcel_readString(parcel, &data.message));
    EXPECT_EQ(STATUS_OK, AParcel_readInt64(parcel, &data.timestampNs));
    EXPECT_EQ(STATUS_OK, AParcel_readInt32(parcel, &data.flags));
    EXPECT_EQ(STATUS_OK, AParcel_readInt32(parcel, &data.result));
    EXPECT_EQ(AParcel_getDataPosition(parcel) - start, size) << "size header";
    return data;
}
