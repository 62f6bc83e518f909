// Storage and bounds-checked access of AParcel.
#include "parcel/Parcel.h"

#include <android/binder_ibinder.h>
#include <unistd.h>

#include <cstring>
#include <limits>

#include "Log.h"
#include "parcel/TransactionBudget.h"

namespace {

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
    if (budget != nullptr) budget->release(budgeted);
    budget = nullptr;
    budgeted = 0;
}

binder_status_t AParcel::write(const void* bytes, size_t n) {
    size_t total = padded(n);
    if (total < n || pos > kMaxParcelData || total > kMaxParcelData - pos) return STATUS_NO_MEMORY;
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
    if (*length < -1) {
        pos = start;
        return STATUS_BAD_VALUE;
    }
    if (*length > 0 && static_cast<size_t>(*length) > remaining() / elementSize) {
        pos = start;
        return STATUS_NOT_ENOUGH_DATA;
    }
    return STATUS_OK;
}

namespace {

// Writes the reference to object at the position and adds it to the table; on failure, gives up
// what object owns.
binder_status_t writeObject(AParcel& parcel, AParcel::Object object) {
    object.at = parcel.pos;
    binder_status_t status = parcel.writeValue(AParcel::kPresentObject);
    if (status == STATUS_OK)
        status = parcel.writeValue(static_cast<int32_t>(parcel.objects.size()));
    if (status != STATUS_OK) {
        if (object.type == AParcel::Object::Type::Fd) close(object.fd);
        if (object.type == AParcel::Object::Type::Binder) AIBinder_decStrong(object.binder);
        return status;
    }
    parcel.objects.push_back(object);
    return STATUS_OK;
}

}  // namespace

binder_status_t AParcel::writeFdObject(int fd) {
    return writeObject(*this, Object{Object::Type::Fd, fd, nullptr});
}

binder_status_t AParcel::writeBinderObject(AIBinder* binder) {
    return writeObject(*this, Object{Object::Type::Binder, -1, binder});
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
        return status != STATUS_OK ? status : STATUS_BAD_VALUE;
    }
    if (index < 0 || static_cast<size_t>(index) >= objects.size() ||
        objects[static_cast<size_t>(index)].type != type) {
        pos = start;
        return STATUS_BAD_VALUE;
    }
    const Object& found = objects[static_cast<size_t>(index)];
    if (found.at == Object::kNowhere) found.at = start;
    if (found.at != start) {
        BINDER_LOGE("parcel data names object %d at offset %zu, but it sits at offset %zu", index,
                    start, found.at);
        pos = start;
        return STATUS_BAD_VALUE;
    }
    *object = &found;
    return STATUS_OK;
}
