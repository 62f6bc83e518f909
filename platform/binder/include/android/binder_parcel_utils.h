/*
 * Header-only C++ helpers for reading and writing parcels: strings, vectors, nullable values,
 * parcelables, binders and file descriptors, and AParcel_writeData/AParcel_readData, which
 * pick the right form from the C++ type.
 */
#pragma once

#include <android/binder_auto_utils.h>
#include <android/binder_parcel.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace ndk {

// ---- type traits used to choose an encoding ----------------------------------------------------

template <typename T, typename = void>
struct is_parcelable : std::false_type {};
// Chosen when a const T has writeToParcel(AParcel*) and a mutable T has readFromParcel(const
// AParcel*). If either call does not compile, the void_t argument drops this specialization and
// the primary template answers false. Return types are not checked here, so a type with such
// methods that return something else fails later, inside the helper that returns their result.
template <typename T>
struct is_parcelable<
        T, std::void_t<decltype(std::declval<const T&>().writeToParcel(std::declval<AParcel*>())),
                       decltype(std::declval<T&>().readFromParcel(std::declval<const AParcel*>()))>>
    : std::true_type {};
template <typename T>
inline constexpr bool is_parcelable_v = is_parcelable<T>::value;

// False unless the specialization below fits, so a bare interface class, not held by a
// std::shared_ptr, is not an interface for the dispatch functions.
template <typename T, typename = void>
struct is_interface : std::false_type {};
template <typename I>
struct is_interface<std::shared_ptr<I>,
                    std::void_t<decltype(I::writeToParcel(std::declval<AParcel*>(),
                                                          std::declval<const std::shared_ptr<I>&>())),
                                decltype(I::readFromParcel(std::declval<const AParcel*>(),
                                                           std::declval<std::shared_ptr<I>*>()))>>
    : std::true_type {};
template <typename T>
inline constexpr bool is_interface_v = is_interface<T>::value;

// Tells vectors from other types by exact match. The specialization names std::vector<T> with its
// default allocator, so a vector with a custom allocator or a const-qualified vector type gives
// false.
template <typename T>
struct is_std_vector : std::false_type {};
template <typename T>
struct is_std_vector<std::vector<T>> : std::true_type {};
template <typename T>
inline constexpr bool is_std_vector_v = is_std_vector<T>::value;

// Used to send optionals to the nullable helpers. As with vectors the match is exact, so a
// const-qualified optional type gives false.
template <typename T>
struct is_std_optional : std::false_type {};
template <typename T>
struct is_std_optional<std::optional<T>> : std::true_type {};
template <typename T>
inline constexpr bool is_std_optional_v = is_std_optional<T>::value;

template <typename T>
struct is_std_unique_ptr : std::false_type {};
template <typename T>
struct is_std_unique_ptr<std::unique_ptr<T>> : std::true_type {};

// These four are declared ahead of their definitions because the calls are circular:
// AParcel_writeData handles a vector through AParcel_writeVector, whose element callback calls
// AParcel_writeData again for each element. Without the declarations, lookup from the callbacks
// could miss them, since argument types such as AParcel and std::string do not belong to namespace
// ndk.
template <typename T>
binder_status_t AParcel_writeData(AParcel* parcel, const T& value);
template <typename T>
binder_status_t AParcel_readData(const AParcel* parcel, T* value);
template <typename T>
binder_status_t AParcel_writeNullableData(AParcel* parcel, const T& value);
template <typename T>
binder_status_t AParcel_readNullableData(const AParcel* parcel, T* value);

// ---- allocators handed to the C array readers -----------------------------------------------

/** Sizes a std::vector<T> to length elements (length -1, a null array, is refused). */
template <typename T>
static inline bool AParcel_stdVectorAllocator(void* vectorData, int32_t length, T** outBuffer) {
    // Returning false aborts the read, and the vector keeps its earlier contents. The test must
    // precede the cast below: -1 as a size_t is the largest value of that type, and resize would
    // throw.
    if (length < 0) return false;
    std::vector<T>* vec = static_cast<std::vector<T>*>(vectorData);
    // Replaces the size whatever the vector held before, so one vector can be reused for several
    // reads. For length 0 data() may be null, which is harmless as there are no elements to store.
    // The pointer handed out stays valid only until the vector is resized again.
    vec->resize(static_cast<size_t>(length));
    *outBuffer = vec->data();
    return true;
}

/** Sizes a std::optional<std::vector<T>>; length -1 makes it empty (null). */
template <typename T>
static inline bool AParcel_nullableStdVectorAllocator(void* vectorData, int32_t length,
                                                      T** outBuffer) {
    // The cast is unchecked: vectorData must be the address of the optional itself, not of a
    // vector inside it. AParcel_readVector keeps to this by passing its own optional pointer with
    // this allocator.
    std::optional<std::vector<T>>* vec = static_cast<std::optional<std::vector<T>>*>(vectorData);
    if (length < 0) {
        *vec = std::nullopt;
        // A null array is a valid result here, so the read goes on. *outBuffer is left as the
        // caller set it, because there is no storage to point at.
        return true;
    }
    *vec = std::optional<std::vector<T>>(std::vector<T>{});
    (*vec)->resize(static_cast<size_t>(length));
    *outBuffer = (*vec)->data();
    return true;
}

/** Sizes a vector (length -1 refused) without handing out its storage. */
template <typename VEC>
static inline bool AParcel_stdVectorExternalAllocator(void* vectorData, int32_t length) {
    // Takes no T** because std::vector<bool> packs its elements and has no bool array to expose.
    // The same form serves arrays read element by element, where a callback later fills the slot
    // at each index. Those slots must therefore exist before the first callback, which the resize
    // sees to.
    if (length < 0) return false;
    static_cast<VEC*>(vectorData)->resize(static_cast<size_t>(length));
    return true;
}

/** Sizes an optional vector; length -1 makes it null. */
template <typename VEC>
static inline bool AParcel_nullableStdVectorExternalAllocator(void* vectorData, int32_t length) {
    std::optional<VEC>* vec = static_cast<std::optional<VEC>*>(vectorData);
    // Null and empty stay distinct: length -1 leaves no vector at all, while length 0 goes on to
    // create a vector with no elements. A writer that is given the result can thus reproduce
    // either one.
    if (length < 0) {
        *vec = std::nullopt;
        return true;
    }
    *vec = VEC{};
    (*vec)->resize(static_cast<size_t>(length));
    return true;
}

// Hands one element to the C bool array writer, which cannot look inside the vector. VEC must be
// the exact type behind vectorData. at() throws std::out_of_range for a bad index rather than
// reading outside the vector.
template <typename VEC>
static inline bool AParcel_stdVectorGetter(const void* vectorData, size_t index) {
    return static_cast<const VEC*>(vectorData)->at(index);
}

// Stores through at(), which for std::vector<bool> returns a proxy object that updates a single
// packed bit. The vector must already have been sized by AParcel_stdVectorExternalAllocator, as
// at() does not grow it.
template <typename VEC>
static inline void AParcel_stdVectorSetter(void* vectorData, size_t index, bool value) {
    static_cast<VEC*>(vectorData)->at(index) = value;
}

template <typename VEC>
static inline bool AParcel_nullableStdVectorGetter(const void* vectorData, size_t index) {
    return static_cast<const std::optional<VEC>*>(vectorData)->value().at(index);
}

// Works on the optional that AParcel_nullableStdVectorExternalAllocator has filled. value() throws
// if that is empty, so this is for non-null arrays only; a null array has no elements to set.
template <typename VEC>
static inline void AParcel_nullableStdVectorSetter(void* vectorData, size_t index, bool value) {
    static_cast<std::optional<VEC>*>(vectorData)->value().at(index) = value;
}

/** String allocator for std::string (null refused). */
static inline bool AParcel_stdStringAllocator(void* stringData, int32_t length, char** buffer) {
    // The length counts the terminating zero, so an empty string arrives as 1, and null as -1.
    // Zero fits neither meaning and is refused too; without that, the subtraction below would wrap
    // round to a huge size.
    if (length <= 0) return false;
    std::string* str = static_cast<std::string*>(stringData);
    // Drops the terminator from the count, as std::string keeps its own. For "abc" the length is 4
    // and the string gets size 3; the buffer still has room for 4 bytes, the last falling on the
    // string's own terminator, where only a zero may be stored.
    str->resize(static_cast<size_t>(length) - 1);
    *buffer = &(*str)[0];
    return true;
}

/** String allocator for std::optional<std::string>; length -1 makes it null. */
static inline bool AParcel_nullableStdStringAllocator(void* stringData, int32_t length,
                                                      char** buffer) {
    std::optional<std::string>* str = static_cast<std::optional<std::string>*>(stringData);
    // Null is accepted by clearing the optional. *buffer is not set, which the allocator contract
    // allows for length -1.
    if (length < 0) {
        *str = std::nullopt;
        return true;
    }
    // Has to be refused separately, since the null test above takes only negative lengths and the
    // code below subtracts one from an unsigned value. Length 1 passes and gives an engaged
    // optional that holds an empty string.
    if (length == 0) return false;
    *str = std::optional<std::string>(std::string{});
    (*str)->resize(static_cast<size_t>(length) - 1);
    *buffer = &(**str)[0];
    return true;
}

// ---- binders and file descriptors ---------------------------------------------------------

/** Writes a binder that must not be null (STATUS_UNEXPECTED_NULL otherwise). */
static inline binder_status_t AParcel_writeRequiredStrongBinder(AParcel* parcel,
                                                                const SpAIBinder& binder) {
    // Checked before the parcel is touched, so a refused null leaves nothing half written.
    if (binder.get() == nullptr) return STATUS_UNEXPECTED_NULL;
    return AParcel_writeStrongBinder(parcel, binder.get());
}

/** Writes a binder that may be null. */
static inline binder_status_t AParcel_writeNullableStrongBinder(AParcel* parcel,
                                                                const SpAIBinder& binder) {
    // A null pointer is passed on as it is, because AParcel_writeStrongBinder accepts null. The
    // SpAIBinder keeps its own reference, separate from the one the parcel takes.
    return AParcel_writeStrongBinder(parcel, binder.get());
}

/** Reads a binder that must not be null (STATUS_UNEXPECTED_NULL otherwise). */
static inline binder_status_t AParcel_readRequiredStrongBinder(const AParcel* parcel,
                                                               SpAIBinder* binder) {
    AIBinder* readBinder = nullptr;
    binder_status_t status = AParcel_readStrongBinder(parcel, &readBinder);
    if (status == STATUS_OK) {
        // The C reader treats null as success, so the required form must turn it into an error
        // itself. The caller's binder keeps its former value in this case, as it does when the
        // read fails.
        if (readBinder == nullptr) return STATUS_UNEXPECTED_NULL;
        // The read returned a strong reference that the caller owns; set() hands it to the
        // SpAIBinder, which releases it later. Taking another reference here would leak one.
        binder->set(readBinder);
    }
    return status;
}

/** Reads a binder that may be null. */
static inline binder_status_t AParcel_readNullableStrongBinder(const AParcel* parcel,
                                                               SpAIBinder* binder) {
    AIBinder* readBinder = nullptr;
    binder_status_t status = AParcel_readStrongBinder(parcel, &readBinder);
    // Null is stored as well, so a binder held from before does not survive a successful read of
    // null. On an error the old value stays.
    if (status == STATUS_OK) binder->set(readBinder);
    return status;
}

/** Writes a descriptor that must be valid (STATUS_UNEXPECTED_NULL otherwise). */
static inline binder_status_t AParcel_writeRequiredParcelFileDescriptor(
        AParcel* parcel, const ScopedFileDescriptor& fd) {
    // Any negative number counts as no descriptor, not just -1. The test comes before the write,
    // so nothing is added to the parcel on refusal.
    if (fd.get() < 0) return STATUS_UNEXPECTED_NULL;
    return AParcel_writeParcelFileDescriptor(parcel, fd.get());
}

/** Writes a descriptor that may be -1 (null). */
static inline binder_status_t AParcel_writeNullableParcelFileDescriptor(
        AParcel* parcel, const ScopedFileDescriptor& fd) {
    // Lends the descriptor without releasing it: the parcel makes its own duplicate, and the
    // ScopedFileDescriptor goes on owning and closing the original.
    return AParcel_writeParcelFileDescriptor(parcel, fd.get());
}

/** Reads a descriptor that must not be null. */
static inline binder_status_t AParcel_readRequiredParcelFileDescriptor(const AParcel* parcel,
                                                                       ScopedFileDescriptor* fd) {
    int readFd = -1;
    binder_status_t status = AParcel_readParcelFileDescriptor(parcel, &readFd);
    if (status == STATUS_OK) {
        // With a null there is no new descriptor to close, so returning early leaks nothing, and
        // *fd keeps what it held.
        if (readFd < 0) return STATUS_UNEXPECTED_NULL;
        // The descriptor just read belongs to this function until set() passes it to the scoped
        // object, which then closes it.
        fd->set(readFd);
    }
    return status;
}

/** Reads a descriptor that may be null (-1). */
static inline binder_status_t AParcel_readNullableParcelFileDescriptor(const AParcel* parcel,
                                                                       ScopedFileDescriptor* fd) {
    int readFd = -1;
    binder_status_t status = AParcel_readParcelFileDescriptor(parcel, &readFd);
    // For null this stores -1, so the caller can tell by a negative get(). After a failed read the
    // object is not changed, so the status has to be looked at first.
    if (status == STATUS_OK) fd->set(readFd);
    return status;
}

// ---- strings ------------------------------------------------------------------------------

static inline binder_status_t AParcel_writeString(AParcel* parcel, const std::string& str) {
    // Lengths travel as int32_t, and a larger size would change meaning in the cast: 4294967295
    // would become -1, the code for a null string.
    if (str.size() > static_cast<size_t>(INT32_MAX)) return STATUS_BAD_VALUE;
    // The ndk overloads of this name hide the global C function from ordinary lookup. It is still
    // found through the AParcel argument, whose type lives in the global namespace, and the three
    // arguments select it. The explicit length keeps zero bytes inside the string.
    return AParcel_writeString(parcel, str.c_str(), static_cast<int32_t>(str.size()));
}

// Picks the allocator that refuses null, so a null string makes the read fail instead of turning
// into an empty one. To accept null, read into a std::optional<std::string>.
static inline binder_status_t AParcel_readString(const AParcel* parcel, std::string* str) {
    return AParcel_readString(parcel, static_cast<void*>(str), AParcel_stdStringAllocator);
}

static inline binder_status_t AParcel_writeString(AParcel* parcel,
                                                  const std::optional<std::string>& str) {
    // Length -1 is what marks null; an engaged optional with an empty string is written with
    // length 0 and so stays different from null.
    if (!str) return AParcel_writeString(parcel, nullptr, -1);
    return AParcel_writeString(parcel, *str);
}

// The void pointer is the address of the optional, which is the type
// AParcel_nullableStdStringAllocator casts it back to. Pairing it with the plain string allocator
// would treat the optional as a std::string.
static inline binder_status_t AParcel_readString(const AParcel* parcel,
                                                 std::optional<std::string>* str) {
    return AParcel_readString(parcel, static_cast<void*>(str), AParcel_nullableStdStringAllocator);
}

// ---- parcelables ---------------------------------------------------------------------------

/** Writes a parcelable with its non-null marker. */
template <typename P>
static inline binder_status_t AParcel_writeParcelable(AParcel* parcel, const P& p) {
    // The marker goes first so that a reader can decide on null before it touches any field. A
    // parcelable that writes one int32_t of 7 thus produces 1, then 7. writeToParcel must not
    // write the marker itself, or the reader would take it for the first field.
    binder_status_t status = AParcel_writeInt32(parcel, 1);  // non-null
    if (status != STATUS_OK) return status;
    return p.writeToParcel(parcel);
}

/** Reads a parcelable that must not be null. */
template <typename P>
static inline binder_status_t AParcel_readParcelable(const AParcel* parcel, P* p) {
    // Despite its name this holds the presence marker: 0 means null, and any other value means
    // that the fields follow.
    int32_t null = 0;
    binder_status_t status = AParcel_readInt32(parcel, &null);
    if (status != STATUS_OK) return status;
    // Returns before readFromParcel, so *p is untouched by a null. If readFromParcel fails later
    // on, p may already hold some of the new fields.
    if (null == 0) return STATUS_UNEXPECTED_NULL;
    return p->readFromParcel(parcel);
}

/** Writes a parcelable that may be null. */
template <typename P>
static inline binder_status_t AParcel_writeNullableParcelable(AParcel* parcel,
                                                              const std::optional<P>& p) {
    // Null is the marker alone, with no fields after it. The other path gets its marker of 1 from
    // AParcel_writeParcelable, so it must not be written here as well.
    if (!p) return AParcel_writeInt32(parcel, 0);
    return AParcel_writeParcelable(parcel, *p);
}

// Same layout as the std::optional overload: 0 for an empty pointer, else 1 and the fields. A
// value written from one holder can therefore be read into the other.
template <typename P>
static inline binder_status_t AParcel_writeNullableParcelable(AParcel* parcel,
                                                              const std::unique_ptr<P>& p) {
    if (!p) return AParcel_writeInt32(parcel, 0);
    return AParcel_writeParcelable(parcel, *p);
}

/** Reads a parcelable that may be null. */
template <typename P>
static inline binder_status_t AParcel_readNullableParcelable(const AParcel* parcel,
                                                             std::optional<P>* p) {
    int32_t null = 0;
    binder_status_t status = AParcel_readInt32(parcel, &null);
    if (status != STATUS_OK) return status;
    if (null == 0) {
        *p = std::nullopt;
        return STATUS_OK;
    }
    *p = std::optional<P>(P{});
    // The fields are read into a fresh P, so nothing of an earlier value can remain, and P must be
    // default constructible. If this call fails the optional is still engaged, with whatever was
    // read so far; has_value() does not show success, the status does.
    return (*p)->readFromParcel(parcel);
}

template <typename P>
static inline binder_status_t AParcel_readNullableParcelable(const AParcel* parcel,
                                                             std::unique_ptr<P>* p) {
    int32_t null = 0;
    binder_status_t status = AParcel_readInt32(parcel, &null);
    if (status != STATUS_OK) return status;
    if (null == 0) {
        // Frees an object left from before, so that a null in the parcel also shows as null in the
        // pointer.
        p->reset();
        return STATUS_OK;
    }
    *p = std::make_unique<P>();
    // Reads into a new object instead of reusing the old one, which make_unique's result has just
    // replaced. A failure here leaves the pointer non-null with a partly read object.
    return (*p)->readFromParcel(parcel);
}

// ---- vectors -------------------------------------------------------------------------------

namespace internal {

// Lists the element types whose vectors move as one typed array through data(). bool is left out
// because std::vector<bool> has no such storage, and enums because no listed type equals an enum
// type; a vector of enums goes element by element. A type added here also needs a branch in
// writePrimitiveArray and readPrimitiveArray.
template <typename T>
inline constexpr bool is_primitive_array_element_v =
        std::is_same_v<T, int32_t> || std::is_same_v<T, uint32_t> || std::is_same_v<T, int64_t> ||
        std::is_same_v<T, uint64_t> || std::is_same_v<T, float> || std::is_same_v<T, double> ||
        std::is_same_v<T, char16_t> || std::is_same_v<T, int8_t> || std::is_same_v<T, uint8_t>;

// Gives -1 for a size that does not fit in int32_t. Callers must test for this before writing, as
// the array functions take -1 to mean a null array: an oversized vector would otherwise be sent as
// null.
inline int32_t vectorLength(size_t size) {
    return size > static_cast<size_t>(INT32_MAX) ? -1 : static_cast<int32_t>(size);
}

// Selects the C function at compile time, and only the matching branch is instantiated, so the
// data pointer needs no cast for the signed byte and wider types. It also carries null arrays: the
// optional overload of AParcel_writeVector calls it with nullptr and -1.
template <typename T>
binder_status_t writePrimitiveArray(AParcel* parcel, const T* data, int32_t length) {
    if constexpr (std::is_same_v<T, int32_t>) {
        return AParcel_writeInt32Array(parcel, data, length);
    } else if constexpr (std::is_same_v<T, uint32_t>) {
        return AParcel_writeUint32Array(parcel, data, length);
    } else if constexpr (std::is_same_v<T, int64_t>) {
        return AParcel_writeInt64Array(parcel, data, length);
    } else if constexpr (std::is_same_v<T, uint64_t>) {
        return AParcel_writeUint64Array(parcel, data, length);
    } else if constexpr (std::is_same_v<T, float>) {
        return AParcel_writeFloatArray(parcel, data, length);
    } else if constexpr (std::is_same_v<T, double>) {
        return AParcel_writeDoubleArray(parcel, data, length);
    } else if constexpr (std::is_same_v<T, char16_t>) {
        return AParcel_writeCharArray(parcel, data, length);
    } else if constexpr (std::is_same_v<T, int8_t>) {
        return AParcel_writeByteArray(parcel, data, length);
    } else {
        // The last branch is for unsigned bytes alone. The assertion stops a new type in
        // is_primitive_array_element_v from being reinterpreted as bytes by accident.
        static_assert(std::is_same_v<T, uint8_t>);
        // The C interface has signed bytes only. The cast keeps the bits, so 200 travels as -56
        // and becomes 200 again when read into a uint8_t vector.
        return AParcel_writeByteArray(parcel, reinterpret_cast<const int8_t*>(data), length);
    }
}

// byte[] arrives through the int8_t allocator type. These size vectors of uint8_t behind it, so
// that no allocator is called through a function pointer of another type.
static inline bool unsignedByteVectorAllocator(void* vectorData, int32_t length,
                                               int8_t** outBuffer) {
    // A separate uint8_t pointer receives the storage, as the vector allocator needs a uint8_t**
    // and outBuffer is an int8_t**. Only the resulting pointer value is cast afterwards.
    uint8_t* buffer = nullptr;
    if (!AParcel_stdVectorAllocator<uint8_t>(vectorData, length, &buffer)) return false;
    *outBuffer = reinterpret_cast<int8_t*>(buffer);
    return true;
}

static inline bool nullableUnsignedByteVectorAllocator(void* vectorData, int32_t length,
                                                       int8_t** outBuffer) {
    // Starts as null because the inner allocator succeeds on length -1 without setting it.
    // *outBuffer then becomes null rather than an undefined value.
    uint8_t* buffer = nullptr;
    if (!AParcel_nullableStdVectorAllocator<uint8_t>(vectorData, length, &buffer)) return false;
    *outBuffer = reinterpret_cast<int8_t*>(buffer);
    return true;
}

// vectorData and allocator must belong together: a std::vector<T> with the plain allocator, or a
// std::optional of one with the nullable allocator. The compiler cannot check this through the
// void pointer. For each T, the parameter type equals the C allocator type, so no function pointer
// cast is needed.
template <typename T>
binder_status_t readPrimitiveArray(const AParcel* parcel, void* vectorData,
                                   bool (*allocator)(void*, int32_t, T**)) {
    if constexpr (std::is_same_v<T, int32_t>) {
        return AParcel_readInt32Array(parcel, vectorData, allocator);
    } else if constexpr (std::is_same_v<T, uint32_t>) {
        return AParcel_readUint32Array(parcel, vectorData, allocator);
    } else if constexpr (std::is_same_v<T, int64_t>) {
        return AParcel_readInt64Array(parcel, vectorData, allocator);
    } else if constexpr (std::is_same_v<T, uint64_t>) {
        return AParcel_readUint64Array(parcel, vectorData, allocator);
    } else if constexpr (std::is_same_v<T, float>) {
        return AParcel_readFloatArray(parcel, vectorData, allocator);
    } else if constexpr (std::is_same_v<T, double>) {
        return AParcel_readDoubleArray(parcel, vectorData, allocator);
    } else if constexpr (std::is_same_v<T, char16_t>) {
        return AParcel_readCharArray(parcel, vectorData, allocator);
    } else {
        static_assert(std::is_same_v<T, int8_t>, "uint8_t vectors have allocators of their own");
        return AParcel_readByteArray(parcel, vectorData, allocator);
    }
}

// Callback for AParcel_writeParcelableArray, despite that name used for any non-primitive element.
// The element takes its required form from AParcel_writeData: a null SpAIBinder in the vector
// gives STATUS_UNEXPECTED_NULL, while an empty std::optional<std::string> is written as null.
template <typename T>
binder_status_t writeVectorElement(AParcel* parcel, const void* vectorData, size_t index) {
    return AParcel_writeData(parcel, static_cast<const std::vector<T>*>(vectorData)->at(index));
}

// Fills a slot in place, so the vector must have been sized by the external allocator first. Since
// AParcel_readData is used again, nested vectors are read by the same route.
template <typename T>
binder_status_t readVectorElement(const AParcel* parcel, void* vectorData, size_t index) {
    return AParcel_readData(parcel, &static_cast<std::vector<T>*>(vectorData)->at(index));
}

// Nullable refers to the vector, not its elements: vectorData points at the optional around it,
// and the elements are still written by AParcel_writeData. Used only when the optional holds a
// vector, as value() throws otherwise.
template <typename T>
binder_status_t writeNullableVectorElement(AParcel* parcel, const void* vectorData, size_t index) {
    return AParcel_writeData(
            parcel,
            static_cast<const std::optional<std::vector<T>>*>(vectorData)->value().at(index));
}

// Counterpart for reading, with the optional already engaged and sized by
// AParcel_nullableStdVectorExternalAllocator. Elements are read in their ordinary form, so a null
// element is accepted only if its own type allows it.
template <typename T>
binder_status_t readNullableVectorElement(const AParcel* parcel, void* vectorData, size_t index) {
    return AParcel_readData(
            parcel, &static_cast<std::optional<std::vector<T>>*>(vectorData)->value().at(index));
}

}  // namespace internal

/** Writes a vector: numbers and bytes as typed arrays, anything else element by element. */
template <typename T>
static inline binder_status_t AParcel_writeVector(AParcel* parcel, const std::vector<T>& vec) {
    int32_t length = internal::vectorLength(vec.size());
    // Needed because -1 from vectorLength would otherwise be written as a null array and reported
    // as success.
    if (length < 0) return STATUS_BAD_VALUE;
    if constexpr (std::is_same_v<T, bool>) {
        return AParcel_writeBoolArray(parcel, static_cast<const void*>(&vec), length,
                                      AParcel_stdVectorGetter<std::vector<bool>>);
    } else if constexpr (internal::is_primitive_array_element_v<T>) {
        return internal::writePrimitiveArray<T>(parcel, vec.data(), length);
    } else {
        // For a vector of two strings the length is 2, and the callback is then given index 0 and
        // index 1, each string being written through AParcel_writeData.
        return AParcel_writeParcelableArray(parcel, static_cast<const void*>(&vec), length,
                                            internal::writeVectorElement<T>);
    }
}

/** Reads a vector written by AParcel_writeVector; a null array gives STATUS_UNEXPECTED_NULL. */
template <typename T>
static inline binder_status_t AParcel_readVector(const AParcel* parcel, std::vector<T>* vec) {
    binder_status_t status;
    if constexpr (std::is_same_v<T, bool>) {
        status = AParcel_readBoolArray(parcel, static_cast<void*>(vec),
                                       AParcel_stdVectorExternalAllocator<std::vector<bool>>,
                                       AParcel_stdVectorSetter<std::vector<bool>>);
    } else if constexpr (std::is_same_v<T, uint8_t>) {
        // This branch must come before the primitive one: uint8_t also satisfies
        // is_primitive_array_element_v, but readPrimitiveArray has no allocator type for it and
        // would fail to compile.
        status = AParcel_readByteArray(parcel, static_cast<void*>(vec),
                                       internal::unsignedByteVectorAllocator);
    } else if constexpr (internal::is_primitive_array_element_v<T>) {
        status = internal::readPrimitiveArray<T>(parcel, static_cast<void*>(vec),
                                                 AParcel_stdVectorAllocator<T>);
    } else {
        // The allocator only sizes the vector; readVectorElement then reads into each slot.
        // Elements must be default constructible for the resize.
        status = AParcel_readParcelableArray(parcel, static_cast<void*>(vec),
                                             AParcel_stdVectorExternalAllocator<std::vector<T>>,
                                             internal::readVectorElement<T>);
    }
    return status;
}

/** Writes a vector that may be null. */
template <typename T>
static inline binder_status_t AParcel_writeVector(AParcel* parcel,
                                                  const std::optional<std::vector<T>>& vec) {
    // Null is sent through the function for the same element kind as a real vector, with length
    // -1. No getter or element writer is given, as a null array has no elements.
    if (!vec) {
        if constexpr (std::is_same_v<T, bool>) {
            return AParcel_writeBoolArray(parcel, nullptr, -1, nullptr);
        } else if constexpr (internal::is_primitive_array_element_v<T>) {
            return internal::writePrimitiveArray<T>(parcel, nullptr, -1);
        } else {
            return AParcel_writeParcelableArray(parcel, nullptr, -1, nullptr);
        }
    }
    if constexpr (std::is_same_v<T, bool> || internal::is_primitive_array_element_v<T>) {
        // These kinds need no element callback that knows about the optional, so the inner vector
        // goes to the plain overload, which also checks the size.
        return AParcel_writeVector(parcel, *vec);
    } else {
        int32_t length = internal::vectorLength(vec->size());
        if (length < 0) return STATUS_BAD_VALUE;
        // vec is the optional here, so its address must be paired with writeNullableVectorElement,
        // which unwraps it. writeVectorElement would cast the same address to a plain vector.
        return AParcel_writeParcelableArray(parcel, static_cast<const void*>(&vec), length,
                                            internal::writeNullableVectorElement<T>);
    }
}

/** Reads a vector that may be null. */
template <typename T>
static inline binder_status_t AParcel_readVector(const AParcel* parcel,
                                                 std::optional<std::vector<T>>* vec) {
    // In every branch the void pointer is the optional, so allocator, setter and element reader
    // are all the nullable versions; changing one alone would make it cast to the wrong type. The
    // branch order is that of the plain overload, with uint8_t ahead of the other primitives.
    if constexpr (std::is_same_v<T, bool>) {
        return AParcel_readBoolArray(parcel, static_cast<void*>(vec),
                                     AParcel_nullableStdVectorExternalAllocator<std::vector<bool>>,
                                     AParcel_nullableStdVectorSetter<std::vector<bool>>);
    } else if constexpr (std::is_same_v<T, uint8_t>) {
        return AParcel_readByteArray(parcel, static_cast<void*>(vec),
                                     internal::nullableUnsignedByteVectorAllocator);
    } else if constexpr (internal::is_primitive_array_element_v<T>) {
        return internal::readPrimitiveArray<T>(parcel, static_cast<void*>(vec),
                                               AParcel_nullableStdVectorAllocator<T>);
    } else {
        return AParcel_readParcelableArray(
                parcel, static_cast<void*>(vec),
                AParcel_nullableStdVectorExternalAllocator<std::vector<T>>,
                internal::readNullableVectorElement<T>);
    }
}

// ---- generic dispatch ----------------------------------------------------------------------

/** Writes value in the form its type calls for; required (non-null) forms for binders and fds.
 *  Interfaces are the exception: a null one is written as null, as the NDK does. */
template <typename T>
binder_status_t AParcel_writeData(AParcel* parcel, const T& value) {
    // Types are compared exactly and nothing is converted, so an int16_t does not widen to int32_t
    // but ends at the static_assert below. As the choice is made at compile time, the branches not
    // taken need not compile for T.
    if constexpr (std::is_same_v<T, int32_t>) {
        return AParcel_writeInt32(parcel, value);
    } else if constexpr (std::is_same_v<T, uint32_t>) {
        return AParcel_writeUint32(parcel, value);
    } else if constexpr (std::is_same_v<T, int64_t>) {
        return AParcel_writeInt64(parcel, value);
    } else if constexpr (std::is_same_v<T, uint64_t>) {
        return AParcel_writeUint64(parcel, value);
    } else if constexpr (std::is_same_v<T, float>) {
        return AParcel_writeFloat(parcel, value);
    } else if constexpr (std::is_same_v<T, double>) {
        return AParcel_writeDouble(parcel, value);
    } else if constexpr (std::is_same_v<T, bool>) {
        return AParcel_writeBool(parcel, value);
    } else if constexpr (std::is_same_v<T, char16_t>) {
        return AParcel_writeChar(parcel, value);
    } else if constexpr (std::is_same_v<T, int8_t>) {
        return AParcel_writeByte(parcel, value);
    } else if constexpr (std::is_same_v<T, uint8_t>) {
        return AParcel_writeByte(parcel, static_cast<int8_t>(value));
    } else if constexpr (std::is_enum_v<T>) {
        // Calls this function again with the underlying integer type, so an enum based on int32_t
        // is written as an int32_t. An underlying type without a branch of its own, such as
        // int16_t, fails to compile.
        return AParcel_writeData(parcel, static_cast<std::underlying_type_t<T>>(value));
    } else if constexpr (std::is_same_v<T, std::string> ||
                         std::is_same_v<T, std::optional<std::string>>) {
        return AParcel_writeString(parcel, value);
    } else if constexpr (std::is_same_v<T, SpAIBinder>) {
        return AParcel_writeRequiredStrongBinder(parcel, value);
    } else if constexpr (std::is_same_v<T, ScopedFileDescriptor>) {
        return AParcel_writeRequiredParcelFileDescriptor(parcel, value);
    } else if constexpr (is_std_vector_v<T>) {
        return AParcel_writeVector(parcel, value);
    } else if constexpr (is_interface_v<T>) {
        // A null interface goes through even in the required form, as the NDK's helpers do
        // (legacy behaviour): the receiver gets null and must cope with it.
        return T::element_type::writeToParcel(parcel, value);
    } else if constexpr (is_parcelable_v<T>) {
        return AParcel_writeParcelable(parcel, value);
    } else if constexpr (is_std_optional_v<T>) {
        // An optional parcelable or vector is sorted out there. For a vector of optional
        // parcelables, each element comes through here, so an empty one is written as a single 0
        // marker.
        return AParcel_writeNullableData(parcel, value);
    } else {
        // The condition depends on T, so it fires only when this branch is instantiated. A plain
        // false could be rejected even with no unsupported type in use.
        static_assert(!std::is_same_v<T, T>, "unsupported type for AParcel_writeData");
        return STATUS_BAD_TYPE;
    }
}

/** Reads value in the form its type calls for (the counterpart of AParcel_writeData). */
template <typename T>
binder_status_t AParcel_readData(const AParcel* parcel, T* value) {
    if constexpr (std::is_same_v<T, int32_t>) {
        return AParcel_readInt32(parcel, value);
    } else if constexpr (std::is_same_v<T, uint32_t>) {
        return AParcel_readUint32(parcel, value);
    } else if constexpr (std::is_same_v<T, int64_t>) {
        return AParcel_readInt64(parcel, value);
    } else if constexpr (std::is_same_v<T, uint64_t>) {
        return AParcel_readUint64(parcel, value);
    } else if constexpr (std::is_same_v<T, float>) {
        return AParcel_readFloat(parcel, value);
    } else if constexpr (std::is_same_v<T, double>) {
        return AParcel_readDouble(parcel, value);
    } else if constexpr (std::is_same_v<T, bool>) {
        return AParcel_readBool(parcel, value);
    } else if constexpr (std::is_same_v<T, char16_t>) {
        return AParcel_readChar(parcel, value);
    } else if constexpr (std::is_same_v<T, int8_t>) {
        return AParcel_readByte(parcel, value);
    } else if constexpr (std::is_same_v<T, uint8_t>) {
        // Stores the byte straight into the uint8_t with its bits unchanged, undoing the cast made
        // when writing: -56 is seen as 200.
        return AParcel_readByte(parcel, reinterpret_cast<int8_t*>(value));
    } else if constexpr (std::is_enum_v<T>) {
        return AParcel_readData(parcel, reinterpret_cast<std::underlying_type_t<T>*>(value));
    } else if constexpr (std::is_same_v<T, std::string> ||
                         std::is_same_v<T, std::optional<std::string>>) {
        return AParcel_readString(parcel, value);
    } else if constexpr (std::is_same_v<T, SpAIBinder>) {
        // Reads the required form, so a null binder is an error here; AParcel_readNullableData is
        // the entry that lets it through.
        return AParcel_readRequiredStrongBinder(parcel, value);
    } else if constexpr (std::is_same_v<T, ScopedFileDescriptor>) {
        return AParcel_readRequiredParcelFileDescriptor(parcel, value);
    } else if constexpr (is_std_vector_v<T>) {
        return AParcel_readVector(parcel, value);
    } else if constexpr (is_interface_v<T>) {
        // Null comes through, as on a device (see AParcel_writeData).
        return T::element_type::readFromParcel(parcel, value);
    } else if constexpr (is_parcelable_v<T>) {
        return AParcel_readParcelable(parcel, value);
    } else if constexpr (is_std_optional_v<T>) {
        return AParcel_readNullableData(parcel, value);
    } else {
        static_assert(!std::is_same_v<T, T>, "unsupported type for AParcel_readData");
        return STATUS_BAD_TYPE;
    }
}

/** Writes value in its nullable form (null binders, fds, interfaces, strings, parcelables). */
template <typename T>
binder_status_t AParcel_writeNullableData(AParcel* parcel, const T& value) {
    // Binders and descriptors come first because here they differ from AParcel_writeData, which
    // would refuse a null one.
    if constexpr (std::is_same_v<T, SpAIBinder>) {
        return AParcel_writeNullableStrongBinder(parcel, value);
    } else if constexpr (std::is_same_v<T, ScopedFileDescriptor>) {
        return AParcel_writeNullableParcelFileDescriptor(parcel, value);
    } else if constexpr (is_interface_v<T>) {
        return T::element_type::writeToParcel(parcel, value);
    } else if constexpr (is_std_optional_v<T> && is_parcelable_v<typename T::value_type>) {
        return AParcel_writeNullableParcelable(parcel, value);
    } else if constexpr (is_std_unique_ptr<T>::value) {
        return AParcel_writeNullableParcelable(parcel, value);
    } else if constexpr (is_std_optional_v<T> && is_std_vector_v<typename T::value_type>) {
        return AParcel_writeVector(parcel, value);
    } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
        return AParcel_writeString(parcel, value);
    } else {
        // A plain std::string or std::vector ends up here and is written as AParcel_writeData
        // would write it. It can still be read into an optional, since a present string or array
        // has the same form in both.
        return AParcel_writeData(parcel, value);
    }
}

/** Reads value in its nullable form. */
template <typename T>
binder_status_t AParcel_readNullableData(const AParcel* parcel, T* value) {
    // Must match the form used for writing. Binders and descriptors written in the required form
    // can be read here too, as both forms use the same C call and differ only in the null check.
    if constexpr (std::is_same_v<T, SpAIBinder>) {
        return AParcel_readNullableStrongBinder(parcel, value);
    } else if constexpr (std::is_same_v<T, ScopedFileDescriptor>) {
        return AParcel_readNullableParcelFileDescriptor(parcel, value);
    } else if constexpr (is_interface_v<T>) {
        return T::element_type::readFromParcel(parcel, value);
    } else if constexpr (is_std_optional_v<T> && is_parcelable_v<typename T::value_type>) {
        return AParcel_readNullableParcelable(parcel, value);
    } else if constexpr (is_std_unique_ptr<T>::value) {
        return AParcel_readNullableParcelable(parcel, value);
    } else if constexpr (is_std_optional_v<T> && is_std_vector_v<typename T::value_type>) {
        return AParcel_readVector(parcel, value);
    } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
        return AParcel_readString(parcel, value);
    } else {
        return AParcel_readData(parcel, value);
    }
}

}  // namespace ndk
