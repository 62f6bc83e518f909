// Shared helpers for the DataIPC tests: a fully populated record, field-by-field comparison,
// and the record's wire layout written and read with the parcel's own primitives.
#pragma once

#include <aidl/vendor/zubo/hardware/zubocameraprovider/IZuboCameraProvider.h>
#include <android/binder_auto_utils.h>
#include <android/binder_parcel.h>

#include <cstdint>
#include <optional>
#include <string>

using DataIpc = ::aidl::vendor::zubo::hardware::zubocameraprovider::IZuboCameraProvider::DataIPC;

// The number of fields DataIPC declares.
constexpr int kAllFields = 10;
constexpr int32_t kSentinel = 0x5e17e1;

// An empty parcel that is deleted with the object.
struct ScopedParcel : ndk::ScopedAParcel {
    ScopedParcel() : ndk::ScopedAParcel(AParcel_create()) {
    }
};

// Every field set to a value that differs from its default; with fds, three memfds whose
// contents are "fd0", "fd1" and "fd2".
DataIpc makeFullDataIpc(bool withFds = true);

// A copy of `data` in which descriptors are duplicated.
DataIpc cloneDataIpc(const DataIpc& data);

// A copy of `data` with fields from index `fields` on (declaration order) at their defaults.
DataIpc keepLeadingFields(const DataIpc& data, int fields);

// GoogleTest expectations on every field but fds.
void expectSameFieldsExceptFds(const DataIpc& expected, const DataIpc& actual);

// True if both descriptors refer to the same file (device and inode).
bool sameOpenFile(int a, int b);

// The contents of a file from its start, read without moving its offset.
std::string fileContents(int fd);

// Writes the size header and the first `fields` fields of `data`; the size header holds the
// bytes written, or `sizeOverride` if given.
void writeLayout(AParcel* parcel, const DataIpc& data, int fields,
                 std::optional<int32_t> sizeOverride);

// Reads a size header and all fields with the parcel primitives; fails the test on error.
DataIpc readLayout(const AParcel* parcel);
