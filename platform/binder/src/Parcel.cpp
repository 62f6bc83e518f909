// Storage and bounds-checked access of AParcel.
#include "Parcel.h"

#include <android/binder_ibinder.h>
#include <unistd.h>

#include <cstring>
#include <limits>

namespace {

// Stores a parcel as a byte buffer with one cursor, plus a table of descriptors and binders that
// the bytes refer to by index. The cursor advances in multiples of four, and padded() rounds a
// size up to that: 5 becomes 8, 8 stays 8. write() and readInPlace() check bounds before they move
// it. The parcel owns its table entries until reset() releases them.
constexpr size_t padded(size_t n) {
    return (n + 3) & ~static_cast<size_t>(3);
}

// A parcel is bounded by what one transaction may carry; this leaves room for building one a
// little too large, which the transaction then refuses.
constexpr size_t kMaxParcelData = std::numeric_limits<int32_t>::max() / 2;

}  // namespace

AParcel::~AParcel() {
    reset();
}

// Pointers obtained earlier from readInPlace() or readObject() are invalid after this.
void AParcel::reset() {
    for (Object& object : objects) {
        if (object.type == Object::Type::Fd && object.fd >= 0) close(object.fd);
        if (object.type == Object::Type::Binder && object.binder != nullptr) {
            AIBinder_decStrong(object.binder);
        }
    }
    objects.clear();
    data.clear();
    pos = 0;
}

binder_status_t AParcel::write(const void* bytes, size_t n) {
    size_t total = padded(n);
    // padded() wraps for an n near the top of size_t, which total < n catches. Testing pos first
    // keeps the subtraction from wrapping.
    if (total < n || pos > kMaxParcelData || total > kMaxParcelData - pos) return STATUS_NO_MEMORY;
    // Grows only past the end, so a write at an earlier position overwrites in place and keeps the
    // bytes behind it.
    if (data.size() < pos + total) data.resize(pos + total);
    if (n > 0) std::memcpy(data.data() + pos, bytes, n);
    if (total > n) std::memset(data.data() + pos + n, 0, total - n);
    pos += total;
    return STATUS_OK;
}

binder_status_t AParcel::readInPlace(const uint8_t** bytes, size_t n) const {
    size_t total = padded(n);
    if (total < n || total > remaining()) return STATUS_NOT_ENOUGH_DATA;
    *bytes = data.data() + pos;
    pos += total;
    return STATUS_OK;
}

binder_status_t AParcel::read(void* bytes, size_t n) const {
    const uint8_t* source = nullptr;
    binder_status_t status = readInPlace(&source, n);
    if (status != STATUS_OK) return status;
    if (n > 0) std::memcpy(bytes, source, n);
    return STATUS_OK;
}

binder_status_t AParcel::readArrayLength(int32_t* length, size_t elementSize) const {
    size_t start = pos;
    binder_status_t status = readValue(length);
    if (status != STATUS_OK) return status;
    // -1 is the only negative length let through, and its meaning is left to the caller.
    if (*length < -1) {
        pos = start;
        return STATUS_BAD_VALUE;
    }
    // Dividing avoids an overflow in length times elementSize. With 8 bytes left and 4-byte
    // elements the limit is 2, so a length of 3 is refused. elementSize must not be zero.
    if (*length > 0 && static_cast<size_t>(*length) > remaining() / elementSize) {
        pos = start;
        return STATUS_NOT_ENOUGH_DATA;
    }
    return STATUS_OK;
}

// Takes ownership of fd whatever the result: a failure closes it here, otherwise reset() does. The
// table entry is added only after both values are written.
binder_status_t AParcel::writeFdObject(int fd) {
    size_t index = objects.size();
    binder_status_t status = writeValue(kPresentObject);
    if (status == STATUS_OK) status = writeValue(static_cast<int32_t>(index));
    if (status != STATUS_OK) {
        close(fd);
        return status;
    }
    objects.push_back(Object{Object::Type::Fd, fd, nullptr});
    return STATUS_OK;
}

// Consumes one strong reference to the binder, on failure as well as on success.
binder_status_t AParcel::writeBinderObject(AIBinder* binder) {
    size_t index = objects.size();
    binder_status_t status = writeValue(kPresentObject);
    if (status == STATUS_OK) status = writeValue(static_cast<int32_t>(index));
    if (status != STATUS_OK) {
        AIBinder_decStrong(binder);
        return status;
    }
    objects.push_back(Object{Object::Type::Binder, -1, binder});
    return STATUS_OK;
}

binder_status_t AParcel::readObject(Object::Type type, const Object** object) const {
    size_t start = pos;
    int32_t marker = 0;
    binder_status_t status = readValue(&marker);
    if (status != STATUS_OK) return status;
    if (marker == kNullObject) {
        *object = nullptr;
        return STATUS_OK;
    }
    int32_t index = -1;
    if (marker != kPresentObject || (status = readValue(&index)) != STATUS_OK) {
        pos = start;
        // status is still STATUS_OK when the marker itself was wrong, while a failed index read
        // keeps its own error.
        return status != STATUS_OK ? status : STATUS_BAD_VALUE;
    }
    // The index comes from the parcel's bytes, so both its range and the kind of entry it selects
    // are checked.
    if (index < 0 || static_cast<size_t>(index) >= objects.size() ||
        objects[static_cast<size_t>(index)].type != type) {
        pos = start;
        return STATUS_BAD_VALUE;
    }
    *object = &objects[static_cast<size_t>(index)];
    return STATUS_OK;
}
