// AParcel_* functions.
#include <android/binder_ibinder.h>
#include <android/binder_parcel.h>
#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "Log.h"
#include "api/Status.h"
#include "parcel/Parcel.h"
#include "parcel/Utf8.h"

namespace {

// Writes a string's length and bytes. REQUIRES: length >= -1, and length bytes of well-formed
// UTF-8 at string.
binder_status_t writeCheckedString(AParcel* parcel, const char* string, int32_t length) {
    // A null string is only its length, -1. For "abc" the length 3 is written, followed by four
    // bytes: the three letters and the terminator.
    binder_status_t status = parcel->writeValue(length);
    if (status != STATUS_OK || length < 0) return status;
    // The terminator travels too, so a reader can hand out a C string in place.
    std::vector<char> bytes(static_cast<size_t>(length) + 1, '\0');
    // The string pointer may be null when length is 0, so the copy is skipped; the vector already
    // holds the terminator.
    if (length > 0) std::memcpy(bytes.data(), string, static_cast<size_t>(length));
    return parcel->write(bytes.data(), bytes.size());
}

// Length -1 writes a null string whatever the pointer is. Length 0 writes an empty string, even
// from a null pointer. A null pointer with a positive length is refused, as is a length below -1.
binder_status_t writeStringData(AParcel* parcel, const char* string, int32_t length) {
    if (length < -1 || (string == nullptr && length > 0)) return STATUS_BAD_VALUE;
    // A device converts the string to UTF-16 first, and a string that does not convert is
    // refused before anything is written.
    if (length > 0 && !isValidUtf8(string, static_cast<size_t>(length))) {
        BINDER_LOGW("AParcel_writeString: %d bytes that are not valid UTF-8", length);
        return STATUS_BAD_VALUE;
    }
    return writeCheckedString(parcel, string, length);
}

// Reads a string's length and bytes in place; *length -1 means null. The bytes are checked as
// they were on writing: a peer cannot hand us a string no writer could have sent.
binder_status_t readStringData(const AParcel* parcel, int32_t* length, const char** bytes) {
    // The position moves even though the parcel is const, so it is saved here for the failure path
    // to restore.
    size_t start = parcel->pos;
    // The second argument is the least number of bytes an element can take, which is 1 for UTF-8
    // text.
    binder_status_t status = parcel->readArrayLength(length, 1);
    if (status != STATUS_OK) return status;
    if (*length < 0) {
        *bytes = nullptr;
        return STATUS_OK;
    }
    const uint8_t* raw = nullptr;
    // One byte more than the length is taken, for the terminator. An empty string therefore still
    // reads one byte.
    status = parcel->readInPlace(&raw, static_cast<size_t>(*length) + 1);
    // The order of the tests matters: raw may be looked at only once the read has succeeded. The
    // terminator must be present because callers use the bytes as a C string.
    if (status != STATUS_OK || raw[*length] != '\0' ||
        !isValidUtf8(reinterpret_cast<const char*>(raw), static_cast<size_t>(*length))) {
        // Goes back to before the length, so a failed read leaves the parcel as if nothing had
        // been read.
        parcel->pos = start;
        return status != STATUS_OK ? status : STATUS_BAD_VALUE;
    }
    *bytes = reinterpret_cast<const char*>(raw);
    return STATUS_OK;
}

// Writes the length and then the elements as one block in their memory layout. T must therefore be
// a plain type whose bytes can be copied. A null parcel gives STATUS_BAD_VALUE here, not the
// STATUS_UNEXPECTED_NULL that writeScalar gives.
template <typename T>
binder_status_t writeArray(AParcel* parcel, const T* array, int32_t length) {
    if (parcel == nullptr || length < -1 || (array == nullptr && length > 0)) {
        return STATUS_BAD_VALUE;
    }
    binder_status_t status = parcel->writeValue(length);
    // A null array (-1) and an empty one (0) end after the length, which is what tells them apart
    // for the reader.
    if (status != STATUS_OK || length <= 0) return status;
    // Three int64_t values, for example, are passed on as a single block of 24 bytes.
    return parcel->write(array, sizeof(T) * static_cast<size_t>(length));
}

// Counterpart of writeArray. The caller's allocator is told the length and supplies the buffer,
// which this function fills but does not own. T is deduced from the allocator's type, so the
// allocator passed in also fixes the element size.
template <typename T>
binder_status_t readArray(const AParcel* parcel, void* arrayData,
                          bool (*allocator)(void*, int32_t, T**)) {
    if (parcel == nullptr || allocator == nullptr) return STATUS_UNEXPECTED_NULL;
    size_t start = parcel->pos;
    int32_t length = 0;
    // Passing the element size lets the length be judged against the bytes it implies before the
    // allocator is asked for memory.
    binder_status_t status = parcel->readArrayLength(&length, sizeof(T));
    if (status != STATUS_OK) return status;
    T* buffer = nullptr;
    // The allocator is called for a null array too, with length -1, so it can record the null or
    // refuse it. A refusal puts the position back before the length and gives
    // STATUS_UNEXPECTED_NULL for a null array, STATUS_NO_MEMORY otherwise.
    if (!allocator(arrayData, length, &buffer)) {
        parcel->pos = start;
        return length < 0 ? STATUS_UNEXPECTED_NULL : STATUS_NO_MEMORY;
    }
    // For null and empty arrays the allocator may leave the buffer null, so this test must come
    // before the buffer check.
    if (length <= 0) return STATUS_OK;
    if (buffer == nullptr) return STATUS_NO_MEMORY;
    return parcel->read(buffer, sizeof(T) * static_cast<size_t>(length));
}

// Shared null check for the scalar writers. T sets the type written, so callers with narrower
// types widen them to int32_t first.
template <typename T>
binder_status_t writeScalar(AParcel* parcel, T value) {
    if (parcel == nullptr) return STATUS_UNEXPECTED_NULL;
    return parcel->writeValue(value);
}

// The reader's T must match the type that was written: bool, char and byte values are read as
// int32_t and narrowed by their callers.
template <typename T>
binder_status_t readScalar(const AParcel* parcel, T* value) {
    if (parcel == nullptr) return STATUS_UNEXPECTED_NULL;
    return parcel->readValue(value);
}

}  // namespace

// Deleting a null parcel does nothing.
void AParcel_delete(AParcel* parcel) {
    delete parcel;
}

// Does not set the parcel's target. AIBinder_prepareTransaction is what makes a parcel
// AIBinder_transact will accept for a given binder.
AParcel* AParcel_create(void) {
    return new (std::nothrow) AParcel();
}

binder_status_t AParcel_reset(AParcel* parcel) {
    if (parcel == nullptr) return STATUS_UNEXPECTED_NULL;
    parcel->reset();
    return STATUS_OK;
}

// A null parcel reports 0, the same as an empty one.
int32_t AParcel_getDataSize(const AParcel* parcel) {
    return parcel != nullptr ? static_cast<int32_t>(parcel->size()) : 0;
}

// Takes a const parcel because the position is reading state, not content. Negative values must be
// refused before the cast, which would turn -1 into the largest size_t.
binder_status_t AParcel_setDataPosition(const AParcel* parcel, int32_t position) {
    if (parcel == nullptr) return STATUS_UNEXPECTED_NULL;
    if (position < 0) return STATUS_BAD_VALUE;
    parcel->pos = static_cast<size_t>(position);
    return STATUS_OK;
}

int32_t AParcel_getDataPosition(const AParcel* parcel) {
    return parcel != nullptr ? static_cast<int32_t>(parcel->pos) : 0;
}

// Copies raw bytes of the data only. The source must hold no binders or descriptors, even outside
// the chosen range.
binder_status_t AParcel_appendFrom(const AParcel* from, AParcel* to, int32_t start, int32_t size) {
    if (from == nullptr || to == nullptr) return STATUS_UNEXPECTED_NULL;
    // The size is compared with what remains after start, which avoids adding two numbers that
    // could overflow. With 100 bytes and start 40, a size of 60 passes and 61 is refused. A start
    // equal to the size is allowed with size 0.
    if (start < 0 || size < 0 || static_cast<size_t>(start) > from->size() ||
        static_cast<size_t>(size) > from->size() - static_cast<size_t>(start)) {
        return STATUS_BAD_VALUE;
    }
    if (!from->objects.empty()) {
        // Object references are table indices and would not survive the copy.
        BINDER_LOGE("AParcel_appendFrom: parcels carrying objects cannot be appended");
        return STATUS_INVALID_OPERATION;
    }
    return to->write(from->data.data() + start, static_cast<size_t>(size));
}

binder_status_t AParcel_writeStrongBinder(AParcel* parcel, AIBinder* binder) {
    if (parcel == nullptr) return STATUS_UNEXPECTED_NULL;
    // A null binder is written as a marker value, with no object entry; the reader gets it back as
    // a null pointer.
    if (binder == nullptr) return parcel->writeValue(AParcel::kNullObject);
    // This reference goes with the binder into writeBinderObject, so the caller keeps its own and
    // may release it at once.
    AIBinder_incStrong(binder);
    return parcel->writeBinderObject(binder);
}

binder_status_t AParcel_readStrongBinder(const AParcel* parcel, AIBinder** binder) {
    if (parcel == nullptr || binder == nullptr) return STATUS_UNEXPECTED_NULL;
    const AParcel::Object* object = nullptr;
    // Asks for a Binder object specifically. Success with a null object means that a null was
    // written.
    binder_status_t status = parcel->readObject(AParcel::Object::Type::Binder, &object);
    if (status != STATUS_OK) return status;
    *binder = object != nullptr ? object->binder : nullptr;
    // The caller gets its own strong reference, which it must release. The one in the parcel stays
    // there, so the returned binder can outlive the parcel.
    if (*binder != nullptr) AIBinder_incStrong(*binder);
    return STATUS_OK;
}

// A negative fd is written as null. Otherwise the parcel gets a duplicate and the caller still
// owns, and must close, the original.
binder_status_t AParcel_writeParcelFileDescriptor(AParcel* parcel, int fd) {
    if (parcel == nullptr) return STATUS_UNEXPECTED_NULL;
    if (fd < 0) return parcel->writeValue(AParcel::kNullObject);
    // F_DUPFD_CLOEXEC sets close-on-exec together with the duplication, leaving no moment in which
    // an exec in another thread could inherit the copy.
    int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) {
        BINDER_LOGE("AParcel_writeParcelFileDescriptor: cannot dup fd %d: %s", fd, strerror(errno));
        return STATUS_BAD_VALUE;
    }
    return parcel->writeFdObject(copy);
}

// Gives the caller a duplicate to close; the parcel's descriptor is left open. A null descriptor
// is a success with *fd set to -1, so callers must check the value as well as the status.
binder_status_t AParcel_readParcelFileDescriptor(const AParcel* parcel, int* fd) {
    if (parcel == nullptr || fd == nullptr) return STATUS_UNEXPECTED_NULL;
    const AParcel::Object* object = nullptr;
    binder_status_t status = parcel->readObject(AParcel::Object::Type::Fd, &object);
    if (status != STATUS_OK) return status;
    if (object == nullptr) {
        *fd = -1;
        return STATUS_OK;
    }
    int copy = fcntl(object->fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) {
        BINDER_LOGE("AParcel_readParcelFileDescriptor: cannot dup: %s", strerror(errno));
        return STATUS_NO_MEMORY;
    }
    *fd = copy;
    return STATUS_OK;
}

// Writes only the exception code for EX_NONE; for others the message and then the error code
// follow. AParcel_readStatusHeader depends on this order.
binder_status_t AParcel_writeStatusHeader(AParcel* parcel, const AStatus* status) {
    if (parcel == nullptr || status == nullptr) return STATUS_UNEXPECTED_NULL;
    // A transport failure is not data: it becomes the result of the whole transaction.
    if (status->exception == EX_TRANSACTION_FAILED) {
        // Nothing is written in this case. An errorCode of STATUS_OK would make the failure look
        // like success, so STATUS_FAILED_TRANSACTION replaces it.
        return status->errorCode != STATUS_OK ? status->errorCode : STATUS_FAILED_TRANSACTION;
    }
    binder_status_t result = parcel->writeValue(status->exception);
    if (result != STATUS_OK || status->exception == EX_NONE) return result;
    // A message that does not convert to UTF-16 becomes empty on a device, rather than failing
    // the reply that carries the status.
    const std::string& message = status->message;
    // The size test keeps the cast to int32_t below from turning negative, which would write a
    // null string or an invalid length.
    const bool sendable = message.size() <= static_cast<size_t>(INT32_MAX) &&
                          isValidUtf8(message.data(), message.size());
    result = writeCheckedString(parcel, sendable ? message.c_str() : "",
                                sendable ? static_cast<int32_t>(message.size()) : 0);
    if (result != STATUS_OK) return result;
    // The error code is written for every exception that gets this far, though the reader keeps it
    // only for EX_SERVICE_SPECIFIC.
    return parcel->writeValue(status->errorCode);
}

// On success *status is a new object for the caller to own. A parse failure leaves *status
// untouched, while an allocation failure sets it to null.
binder_status_t AParcel_readStatusHeader(const AParcel* parcel, AStatus** status) {
    if (parcel == nullptr || status == nullptr) return STATUS_UNEXPECTED_NULL;
    size_t start = parcel->pos;
    int32_t exception = 0;
    binder_status_t result = parcel->readValue(&exception);
    if (result != STATUS_OK) return result;
    // An OK status has no message or error code after it, so reading on would consume the reply's
    // own data.
    if (exception == EX_NONE) {
        *status = AStatus_newOk();
        return *status != nullptr ? STATUS_OK : STATUS_NO_MEMORY;
    }
    int32_t length = 0;
    const char* message = nullptr;
    int32_t errorCode = 0;
    result = readStringData(parcel, &length, &message);
    // The error code is read only if the message was; both must be consumed for the position to
    // end on the data after the header.
    if (result == STATUS_OK) result = parcel->readValue(&errorCode);
    if (result != STATUS_OK) {
        // readStringData rewinds only to its own start, so this goes further back, to before the
        // exception code.
        parcel->pos = start;
        return result;
    }
    if (exception == EX_TRANSACTION_FAILED || exception == EX_HAS_REPLY_HEADER) {
        // Only the transport may report these; data claiming them is malformed.
        parcel->pos = start;
        return STATUS_BAD_VALUE;
    }
    // The field is always present and has to be read, but its value has meaning only for
    // service-specific errors; for others it is dropped.
    if (exception != EX_SERVICE_SPECIFIC) errorCode = 0;
    *status = new (std::nothrow) AStatus(exception, errorCode, message);
    return *status != nullptr ? STATUS_OK : STATUS_NO_MEMORY;
}

binder_status_t AParcel_writeString(AParcel* parcel, const char* string, int32_t length) {
    if (parcel == nullptr) return STATUS_UNEXPECTED_NULL;
    return writeStringData(parcel, string, length);
}

// The string is checked in place first, so the allocator is not called for malformed data. The
// caller's buffer receives a copy and does not depend on the parcel afterwards.
binder_status_t AParcel_readString(const AParcel* parcel, void* stringData,
                                   AParcel_stringAllocator allocator) {
    if (parcel == nullptr || allocator == nullptr) return STATUS_UNEXPECTED_NULL;
    size_t start = parcel->pos;
    int32_t length = 0;
    const char* bytes = nullptr;
    binder_status_t status = readStringData(parcel, &length, &bytes);
    if (status != STATUS_OK) return status;
    char* buffer = nullptr;
    // The allocator's size includes the terminator: "abc" asks for 4, an empty string for 1 and a
    // null string for -1.
    int32_t allocLength = length < 0 ? -1 : length + 1;
    if (!allocator(stringData, allocLength, &buffer)) {
        // A refused allocation returns to before the length, so the caller can read the same
        // string again.
        parcel->pos = start;
        return length < 0 ? STATUS_UNEXPECTED_NULL : STATUS_NO_MEMORY;
    }
    if (length < 0) return STATUS_OK;
    // Even an empty string needs a buffer for its terminator, so a null one is an error here,
    // whereas readArray accepts it for length 0.
    if (buffer == nullptr) return STATUS_NO_MEMORY;
    std::memcpy(buffer, bytes, static_cast<size_t>(length));
    buffer[length] = '\0';
    return STATUS_OK;
}

// Writes the count and then each element as its own string, fetched through the getter. A failure
// part way stops the loop and leaves what was already written in the parcel.
binder_status_t AParcel_writeStringArray(AParcel* parcel, const void* arrayData, int32_t length,
                                         AParcel_stringArrayElementGetter getter) {
    if (parcel == nullptr) return STATUS_UNEXPECTED_NULL;
    if (length < -1 || (length > 0 && getter == nullptr)) return STATUS_BAD_VALUE;
    binder_status_t status = parcel->writeValue(length);
    for (int32_t i = 0; status == STATUS_OK && i < length; i++) {
        // Starts at -1, so an element whose length the getter does not set is written as a null
        // string.
        int32_t elementLength = -1;
        const char* element = getter(arrayData, static_cast<size_t>(i), &elementLength);
        // A null element is a null string whatever length the getter reported; without this, a
        // positive length would be refused and a length of 0 would write an empty string.
        if (element == nullptr) elementLength = -1;
        status = writeStringData(parcel, element, elementLength);
    }
    return status;
}

// Calls the array allocator once, with the count, and then the element allocator once per string,
// in index order. For a null array the count is -1; if the allocator accepts that, the loop does
// not run and the result is STATUS_OK.
binder_status_t AParcel_readStringArray(const AParcel* parcel, void* arrayData,
                                        AParcel_stringArrayAllocator allocator,
                                        AParcel_stringArrayElementAllocator elementAllocator) {
    if (parcel == nullptr || allocator == nullptr || elementAllocator == nullptr) {
        return STATUS_UNEXPECTED_NULL;
    }
    int32_t length = 0;
    // An element takes at least 4 bytes, since even a null string has its int32_t length.
    binder_status_t status = parcel->readArrayLength(&length, 4);
    if (status != STATUS_OK) return status;
    if (!allocator(arrayData, length))
        return length < 0 ? STATUS_UNEXPECTED_NULL : STATUS_NO_MEMORY;
    for (int32_t i = 0; i < length; i++) {
        int32_t elementLength = 0;
        const char* bytes = nullptr;
        status = readStringData(parcel, &elementLength, &bytes);
        // Elements before this one have already been handed to the caller's allocators and stay
        // with arrayData.
        if (status != STATUS_OK) return status;
        char* buffer = nullptr;
        // Same convention as AParcel_readString: -1 for a null element, otherwise the length plus
        // the terminator.
        int32_t allocLength = elementLength < 0 ? -1 : elementLength + 1;
        if (!elementAllocator(arrayData, static_cast<size_t>(i), allocLength, &buffer)) {
            return elementLength < 0 ? STATUS_UNEXPECTED_NULL : STATUS_NO_MEMORY;
        }
        // A null element has no bytes and needs no buffer; the allocator has already been told
        // about it.
        if (elementLength < 0) continue;
        if (buffer == nullptr) return STATUS_NO_MEMORY;
        std::memcpy(buffer, bytes, static_cast<size_t>(elementLength));
        buffer[elementLength] = '\0';
    }
    return STATUS_OK;
}

// Only the count is written here. The layout of each element is up to elementWriter, which must
// match the elementReader used on the other side.
binder_status_t AParcel_writeParcelableArray(AParcel* parcel, const void* arrayData, int32_t length,
                                             AParcel_writeParcelableElement elementWriter) {
    if (parcel == nullptr) return STATUS_UNEXPECTED_NULL;
    if (length < -1 || (length > 0 && elementWriter == nullptr)) return STATUS_BAD_VALUE;
    binder_status_t status = parcel->writeValue(length);
    // Stops at the first element that fails and returns that element's status. For lengths -1 and
    // 0 the writer is not called, so it may be null.
    for (int32_t i = 0; status == STATUS_OK && i < length; i++) {
        status = elementWriter(parcel, arrayData, static_cast<size_t>(i));
    }
    return status;
}

binder_status_t AParcel_readParcelableArray(const AParcel* parcel, void* arrayData,
                                            AParcel_parcelableArrayAllocator allocator,
                                            AParcel_readParcelableElement elementReader) {
    if (parcel == nullptr || allocator == nullptr || elementReader == nullptr) {
        return STATUS_UNEXPECTED_NULL;
    }
    int32_t length = 0;
    binder_status_t status = parcel->readArrayLength(&length, 4);
    if (status != STATUS_OK) return status;
    if (!allocator(arrayData, length))
        return length < 0 ? STATUS_UNEXPECTED_NULL : STATUS_NO_MEMORY;
    // The reader must consume exactly what the writer produced for an element, because the next
    // one starts wherever the position was left.
    for (int32_t i = 0; status == STATUS_OK && i < length; i++) {
        status = elementReader(parcel, arrayData, static_cast<size_t>(i));
    }
    return status;
}

binder_status_t AParcel_writeInt32(AParcel* parcel, int32_t value) {
    return writeScalar(parcel, value);
}
binder_status_t AParcel_writeUint32(AParcel* parcel, uint32_t value) {
    return writeScalar(parcel, value);
}
binder_status_t AParcel_writeInt64(AParcel* parcel, int64_t value) {
    return writeScalar(parcel, value);
}
binder_status_t AParcel_writeUint64(AParcel* parcel, uint64_t value) {
    return writeScalar(parcel, value);
}
binder_status_t AParcel_writeFloat(AParcel* parcel, float value) {
    return writeScalar(parcel, value);
}
binder_status_t AParcel_writeDouble(AParcel* parcel, double value) {
    return writeScalar(parcel, value);
}
// A bool travels as a 4-byte integer that is exactly 1 or 0, and AParcel_readBool expects that
// width.
binder_status_t AParcel_writeBool(AParcel* parcel, bool value) {
    return writeScalar(parcel, static_cast<int32_t>(value ? 1 : 0));
}
// Widened to 4 bytes: u'A' is written as the integer 65. Array elements are not widened; see
// AParcel_writeCharArray.
binder_status_t AParcel_writeChar(AParcel* parcel, char16_t value) {
    return writeScalar(parcel, static_cast<int32_t>(value));
}
// Widening keeps the sign, so -1 is written as the int32_t -1 and narrows back to -1 in
// AParcel_readByte.
binder_status_t AParcel_writeByte(AParcel* parcel, int8_t value) {
    return writeScalar(parcel, static_cast<int32_t>(value));
}

binder_status_t AParcel_readInt32(const AParcel* parcel, int32_t* value) {
    return readScalar(parcel, value);
}
binder_status_t AParcel_readUint32(const AParcel* parcel, uint32_t* value) {
    return readScalar(parcel, value);
}
binder_status_t AParcel_readInt64(const AParcel* parcel, int64_t* value) {
    return readScalar(parcel, value);
}
binder_status_t AParcel_readUint64(const AParcel* parcel, uint64_t* value) {
    return readScalar(parcel, value);
}
binder_status_t AParcel_readFloat(const AParcel* parcel, float* value) {
    return readScalar(parcel, value);
}
binder_status_t AParcel_readDouble(const AParcel* parcel, double* value) {
    return readScalar(parcel, value);
}
// Any non-zero integer counts as true. *value changes only on success.
binder_status_t AParcel_readBool(const AParcel* parcel, bool* value) {
    if (value == nullptr) return STATUS_UNEXPECTED_NULL;
    int32_t raw = 0;
    binder_status_t status = readScalar(parcel, &raw);
    if (status == STATUS_OK) *value = raw != 0;
    return status;
}
binder_status_t AParcel_readChar(const AParcel* parcel, char16_t* value) {
    if (value == nullptr) return STATUS_UNEXPECTED_NULL;
    int32_t raw = 0;
    binder_status_t status = readScalar(parcel, &raw);
    // Keeps the low 16 bits: a raw value of 0x10041 would give 0x0041. Values written by
    // AParcel_writeChar always fit.
    if (status == STATUS_OK) *value = static_cast<char16_t>(raw);
    return status;
}
binder_status_t AParcel_readByte(const AParcel* parcel, int8_t* value) {
    if (value == nullptr) return STATUS_UNEXPECTED_NULL;
    int32_t raw = 0;
    binder_status_t status = readScalar(parcel, &raw);
    // Keeps the low 8 bits: a raw value of 300 would give 44. Values from AParcel_writeByte come
    // back unchanged.
    if (status == STATUS_OK) *value = static_cast<int8_t>(raw);
    return status;
}

binder_status_t AParcel_writeInt32Array(AParcel* parcel, const int32_t* arrayData, int32_t length) {
    return writeArray(parcel, arrayData, length);
}
binder_status_t AParcel_writeUint32Array(AParcel* parcel, const uint32_t* arrayData,
                                         int32_t length) {
    return writeArray(parcel, arrayData, length);
}
binder_status_t AParcel_writeInt64Array(AParcel* parcel, const int64_t* arrayData, int32_t length) {
    return writeArray(parcel, arrayData, length);
}
binder_status_t AParcel_writeUint64Array(AParcel* parcel, const uint64_t* arrayData,
                                         int32_t length) {
    return writeArray(parcel, arrayData, length);
}
binder_status_t AParcel_writeFloatArray(AParcel* parcel, const float* arrayData, int32_t length) {
    return writeArray(parcel, arrayData, length);
}
binder_status_t AParcel_writeDoubleArray(AParcel* parcel, const double* arrayData, int32_t length) {
    return writeArray(parcel, arrayData, length);
}
// Elements are passed on as 2-byte units without widening, so an array is not interchangeable with
// a run of AParcel_writeChar calls.
binder_status_t AParcel_writeCharArray(AParcel* parcel, const char16_t* arrayData, int32_t length) {
    return writeArray(parcel, arrayData, length);
}
// The elements form one block of single bytes, unlike AParcel_writeByte, which spends 4 bytes on a
// value.
binder_status_t AParcel_writeByteArray(AParcel* parcel, const int8_t* arrayData, int32_t length) {
    return writeArray(parcel, arrayData, length);
}

// Goes through a getter instead of a pointer, as bools are not copied as a block: each becomes an
// int32_t. Three bools take 16 bytes, 4 for the count and 12 for the values.
binder_status_t AParcel_writeBoolArray(AParcel* parcel, const void* arrayData, int32_t length,
                                       AParcel_boolArrayGetter getter) {
    if (parcel == nullptr) return STATUS_UNEXPECTED_NULL;
    if (length < -1 || (length > 0 && getter == nullptr)) return STATUS_BAD_VALUE;
    binder_status_t status = parcel->writeValue(length);
    for (int32_t i = 0; status == STATUS_OK && i < length; i++) {
        status = parcel->writeValue(static_cast<int32_t>(getter(arrayData, static_cast<size_t>(i))));
    }
    return status;
}

// The element type comes from the allocator's signature; readArray does the rest, including null
// arrays and rewinding when the allocator refuses.
binder_status_t AParcel_readInt32Array(const AParcel* parcel, void* arrayData,
                                       AParcel_int32ArrayAllocator allocator) {
    return readArray(parcel, arrayData, allocator);
}
binder_status_t AParcel_readUint32Array(const AParcel* parcel, void* arrayData,
                                        AParcel_uint32ArrayAllocator allocator) {
    return readArray(parcel, arrayData, allocator);
}
binder_status_t AParcel_readInt64Array(const AParcel* parcel, void* arrayData,
                                       AParcel_int64ArrayAllocator allocator) {
    return readArray(parcel, arrayData, allocator);
}
binder_status_t AParcel_readUint64Array(const AParcel* parcel, void* arrayData,
                                        AParcel_uint64ArrayAllocator allocator) {
    return readArray(parcel, arrayData, allocator);
}
binder_status_t AParcel_readFloatArray(const AParcel* parcel, void* arrayData,
                                       AParcel_floatArrayAllocator allocator) {
    return readArray(parcel, arrayData, allocator);
}
binder_status_t AParcel_readDoubleArray(const AParcel* parcel, void* arrayData,
                                        AParcel_doubleArrayAllocator allocator) {
    return readArray(parcel, arrayData, allocator);
}
// Reads 2-byte elements, matching AParcel_writeCharArray and not AParcel_writeChar.
binder_status_t AParcel_readCharArray(const AParcel* parcel, void* arrayData,
                                      AParcel_charArrayAllocator allocator) {
    return readArray(parcel, arrayData, allocator);
}
binder_status_t AParcel_readByteArray(const AParcel* parcel, void* arrayData,
                                      AParcel_byteArrayAllocator allocator) {
    return readArray(parcel, arrayData, allocator);
}

// Mirrors AParcel_writeBoolArray. The allocator only prepares storage for the count, and the
// values are then delivered one by one through the setter.
binder_status_t AParcel_readBoolArray(const AParcel* parcel, void* arrayData,
                                      AParcel_boolArrayAllocator allocator,
                                      AParcel_boolArraySetter setter) {
    if (parcel == nullptr || allocator == nullptr || setter == nullptr) {
        return STATUS_UNEXPECTED_NULL;
    }
    size_t start = parcel->pos;
    int32_t length = 0;
    // 4 is the size of the int32_t that carries one bool, so the count is checked against the
    // width the writer used.
    binder_status_t status = parcel->readArrayLength(&length, 4);
    if (status != STATUS_OK) return status;
    if (!allocator(arrayData, length)) {
        parcel->pos = start;
        return length < 0 ? STATUS_UNEXPECTED_NULL : STATUS_NO_MEMORY;
    }
    // For a null array the length is -1, so the setter is not called and the result is STATUS_OK
    // if the allocator accepted the null.
    for (int32_t i = 0; i < length; i++) {
        int32_t value = 0;
        status = parcel->readValue(&value);
        // Values already passed to the setter are not taken back, so on an error the caller should
        // not rely on the array's contents.
        if (status != STATUS_OK) return status;
        setter(arrayData, static_cast<size_t>(i), value != 0);
    }
    return STATUS_OK;
}
