// The object behind AParcel: a data buffer read and written at a position, plus a table of the
// descriptors and binder objects it carries. The data refers to objects by table index only,
// so a peer writing integers cannot make a descriptor or a binder out of them.
//
// Each object sits at one data position, as on a device (where the kernel checks the offsets of
// a transaction's objects): the position its reference was written at, or, in a received parcel,
// the first position it is read at. Reading it anywhere else fails, so data that names one object
// many times cannot turn one descriptor sent into many. Reading the same position again (after
// rewinding) works, as on a device.
#pragma once

#include <android/binder_parcel.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "parcel/Bytes.h"

class TransactionBudget;

struct AParcel {
    struct Object {
        enum class Type : uint32_t { Fd = 1, Binder = 2 };
        static constexpr size_t kNowhere = SIZE_MAX;

        Type type;
        int fd;            // owned, when type is Fd
        AIBinder* binder;  // one strong reference, when type is Binder
        // The data position of its reference; kNowhere until a received one is first read.
        mutable size_t at = kNowhere;
    };

    // Markers written in front of an object's index.
    static constexpr int32_t kNullObject = 0;
    static constexpr int32_t kPresentObject = 1;

    AParcel() = default;
    ~AParcel();
    AParcel(const AParcel&) = delete;
    AParcel& operator=(const AParcel&) = delete;

    // Writes n bytes at the position (growing the data), padded to 4 bytes.
    binder_status_t write(const void* bytes, size_t n);
    // Reads n bytes (padded to 4) from the position; STATUS_NOT_ENOUGH_DATA past the end.
    binder_status_t read(void* bytes, size_t n) const;
    // Like read, but gives a pointer into the data instead of copying.
    binder_status_t readInPlace(const uint8_t** bytes, size_t n) const;

    template <typename T>
    binder_status_t writeValue(T value) {
        return write(&value, sizeof(value));
    }
    template <typename T>
    binder_status_t readValue(T* value) const {
        if (value == nullptr) return STATUS_UNEXPECTED_NULL;
        return read(value, sizeof(T));
    }

    // Reads an array length and checks that length elements of at least elementSize bytes can
    // follow, so that a peer cannot make the reader allocate more than the parcel holds.
    binder_status_t readArrayLength(int32_t* length, size_t elementSize) const;

    // Takes ownership of fd / of one strong reference on binder; writes its reference.
    binder_status_t writeFdObject(int fd);
    binder_status_t writeBinderObject(AIBinder* binder);
    // The object referred to at the position, checked against the expected type and against
    // the position the object sits at.
    binder_status_t readObject(Object::Type type, const Object** object) const;

    void reset();
    size_t size() const {
        return data.size();
    }
    size_t remaining() const {
        return pos < data.size() ? data.size() - pos : 0;
    }

    Bytes data;
    mutable size_t pos = 0;
    std::vector<Object> objects;
    // The binder this parcel was prepared for (identity only, not a reference).
    const AIBinder* target = nullptr;
    // A received parcel's share of its process's transaction buffer, given back on reset.
    TransactionBudget* budget = nullptr;
    size_t budgeted = 0;
};
