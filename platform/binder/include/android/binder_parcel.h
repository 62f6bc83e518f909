/*
 * Parcels: the data of a transaction, read and written at a data position.
 *
 * Every read returns STATUS_OK or an error (STATUS_NOT_ENOUGH_DATA past the end, STATUS_BAD_VALUE
 * for data of the wrong kind) and never reads beyond the parcel.
 */
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/cdefs.h>
#ifndef __cplusplus
#include <uchar.h>
#endif

#include <android/binder_status.h>

struct AIBinder;
typedef struct AIBinder AIBinder;

__BEGIN_DECLS

struct AParcel;
typedef struct AParcel AParcel;

/** Deletes a parcel (null is ignored). */
void AParcel_delete(AParcel* parcel);

/** Sets the data position (a byte offset from AParcel_getDataPosition). */
binder_status_t AParcel_setDataPosition(const AParcel* parcel, int32_t position);

/** The current data position. */
int32_t AParcel_getDataPosition(const AParcel* parcel);

/**
 * Allocator for a string of length bytes including the terminating zero, or -1 for null.
 * Sets *buffer (null allowed when length is -1). Returns false to abort the read.
 */
typedef bool (*AParcel_stringAllocator)(void* stringData, int32_t length, char** buffer);

/** Allocator for an array of length elements (-1 for null). Returns false to abort. */
typedef bool (*AParcel_stringArrayAllocator)(void* arrayData, int32_t length);

/** Allocator for element index of a string array, length as for AParcel_stringAllocator. */
typedef bool (*AParcel_stringArrayElementAllocator)(void* arrayData, size_t index, int32_t length,
                                                    char** buffer);

/** Gives element index of a string array and its length (-1 and null for a null string). */
typedef const char* (*AParcel_stringArrayElementGetter)(const void* arrayData, size_t index,
                                                        int32_t* outLength);

/** Allocator for an array of length parcelables (-1 for null). */
typedef bool (*AParcel_parcelableArrayAllocator)(void* arrayData, int32_t length);

/** Writes element index of a parcelable array. */
typedef binder_status_t (*AParcel_writeParcelableElement)(AParcel* parcel, const void* arrayData,
                                                          size_t index);

/** Reads element index of a parcelable array. */
typedef binder_status_t (*AParcel_readParcelableElement)(const AParcel* parcel, void* arrayData,
                                                         size_t index);

/** Allocators for typed arrays: length elements (-1 for null); set *outBuffer. */
typedef bool (*AParcel_int32ArrayAllocator)(void* arrayData, int32_t length, int32_t** outBuffer);
typedef bool (*AParcel_uint32ArrayAllocator)(void* arrayData, int32_t length, uint32_t** outBuffer);
typedef bool (*AParcel_int64ArrayAllocator)(void* arrayData, int32_t length, int64_t** outBuffer);
typedef bool (*AParcel_uint64ArrayAllocator)(void* arrayData, int32_t length, uint64_t** outBuffer);
typedef bool (*AParcel_floatArrayAllocator)(void* arrayData, int32_t length, float** outBuffer);
typedef bool (*AParcel_doubleArrayAllocator)(void* arrayData, int32_t length, double** outBuffer);
typedef bool (*AParcel_charArrayAllocator)(void* arrayData, int32_t length, char16_t** outBuffer);
typedef bool (*AParcel_byteArrayAllocator)(void* arrayData, int32_t length, int8_t** outBuffer);

/** Allocator for a bool array (-1 for null); elements are then set one by one. */
typedef bool (*AParcel_boolArrayAllocator)(void* arrayData, int32_t length);
typedef bool (*AParcel_boolArrayGetter)(const void* arrayData, size_t index);
typedef void (*AParcel_boolArraySetter)(void* arrayData, size_t index, bool value);

/** Writes a binder object (null allowed). The parcel keeps a strong reference. */
binder_status_t AParcel_writeStrongBinder(AParcel* parcel, AIBinder* binder);

/** Reads a binder object; *binder is a strong reference the caller owns, or null. */
binder_status_t AParcel_readStrongBinder(const AParcel* parcel, AIBinder** binder);

/** Writes a file descriptor (-1 writes null). The parcel dups fd; the caller keeps its own. */
binder_status_t AParcel_writeParcelFileDescriptor(AParcel* parcel, int fd);

/** Reads a file descriptor: *fd is a new descriptor the caller owns, or -1 for null. */
binder_status_t AParcel_readParcelFileDescriptor(const AParcel* parcel, int* fd);

/** Writes a status header (exception code and detail). A transport error is returned instead. */
binder_status_t AParcel_writeStatusHeader(AParcel* parcel, const AStatus* status);

/** Reads a status header into a new status object the caller owns. */
binder_status_t AParcel_readStatusHeader(const AParcel* parcel, AStatus** status);

/**
 * Writes a UTF-8 string of length bytes (no terminator counted); null with length -1. Strings
 * travel as UTF-16 on a device, so one that is not well-formed UTF-8 (a stray or missing
 * continuation byte, an overlong form, an encoded surrogate, a code point above U+10FFFF) gives
 * STATUS_BAD_VALUE and nothing is written. Zero bytes are characters like any other.
 */
binder_status_t AParcel_writeString(AParcel* parcel, const char* string, int32_t length);

/** Reads a string through the allocator (UTF-8; STATUS_BAD_VALUE for malformed data). */
binder_status_t AParcel_readString(const AParcel* parcel, void* stringData,
                                   AParcel_stringAllocator allocator);

/** Writes an array of strings (length -1 for a null array); each as AParcel_writeString. */
binder_status_t AParcel_writeStringArray(AParcel* parcel, const void* arrayData, int32_t length,
                                         AParcel_stringArrayElementGetter getter);

/** Reads an array of strings. */
binder_status_t AParcel_readStringArray(const AParcel* parcel, void* arrayData,
                                        AParcel_stringArrayAllocator allocator,
                                        AParcel_stringArrayElementAllocator elementAllocator);

/** Writes an array of parcelables (length -1 for a null array). */
binder_status_t AParcel_writeParcelableArray(AParcel* parcel, const void* arrayData, int32_t length,
                                             AParcel_writeParcelableElement elementWriter);

/** Reads an array of parcelables. */
binder_status_t AParcel_readParcelableArray(const AParcel* parcel, void* arrayData,
                                            AParcel_parcelableArrayAllocator allocator,
                                            AParcel_readParcelableElement elementReader);

binder_status_t AParcel_writeInt32(AParcel* parcel, int32_t value);
binder_status_t AParcel_writeUint32(AParcel* parcel, uint32_t value);
binder_status_t AParcel_writeInt64(AParcel* parcel, int64_t value);
binder_status_t AParcel_writeUint64(AParcel* parcel, uint64_t value);
binder_status_t AParcel_writeFloat(AParcel* parcel, float value);
binder_status_t AParcel_writeDouble(AParcel* parcel, double value);
binder_status_t AParcel_writeBool(AParcel* parcel, bool value);
binder_status_t AParcel_writeChar(AParcel* parcel, char16_t value);
binder_status_t AParcel_writeByte(AParcel* parcel, int8_t value);

binder_status_t AParcel_readInt32(const AParcel* parcel, int32_t* value);
binder_status_t AParcel_readUint32(const AParcel* parcel, uint32_t* value);
binder_status_t AParcel_readInt64(const AParcel* parcel, int64_t* value);
binder_status_t AParcel_readUint64(const AParcel* parcel, uint64_t* value);
binder_status_t AParcel_readFloat(const AParcel* parcel, float* value);
binder_status_t AParcel_readDouble(const AParcel* parcel, double* value);
binder_status_t AParcel_readBool(const AParcel* parcel, bool* value);
binder_status_t AParcel_readChar(const AParcel* parcel, char16_t* value);
binder_status_t AParcel_readByte(const AParcel* parcel, int8_t* value);

/** Typed array writes; arrayData may be null only with length -1 (a null array) or 0. */
binder_status_t AParcel_writeInt32Array(AParcel* parcel, const int32_t* arrayData, int32_t length);
binder_status_t AParcel_writeUint32Array(AParcel* parcel, const uint32_t* arrayData, int32_t length);
binder_status_t AParcel_writeInt64Array(AParcel* parcel, const int64_t* arrayData, int32_t length);
binder_status_t AParcel_writeUint64Array(AParcel* parcel, const uint64_t* arrayData, int32_t length);
binder_status_t AParcel_writeFloatArray(AParcel* parcel, const float* arrayData, int32_t length);
binder_status_t AParcel_writeDoubleArray(AParcel* parcel, const double* arrayData, int32_t length);
binder_status_t AParcel_writeBoolArray(AParcel* parcel, const void* arrayData, int32_t length,
                                       AParcel_boolArrayGetter getter);
binder_status_t AParcel_writeCharArray(AParcel* parcel, const char16_t* arrayData, int32_t length);
binder_status_t AParcel_writeByteArray(AParcel* parcel, const int8_t* arrayData, int32_t length);

binder_status_t AParcel_readInt32Array(const AParcel* parcel, void* arrayData,
                                       AParcel_int32ArrayAllocator allocator);
binder_status_t AParcel_readUint32Array(const AParcel* parcel, void* arrayData,
                                        AParcel_uint32ArrayAllocator allocator);
binder_status_t AParcel_readInt64Array(const AParcel* parcel, void* arrayData,
                                       AParcel_int64ArrayAllocator allocator);
binder_status_t AParcel_readUint64Array(const AParcel* parcel, void* arrayData,
                                        AParcel_uint64ArrayAllocator allocator);
binder_status_t AParcel_readFloatArray(const AParcel* parcel, void* arrayData,
                                       AParcel_floatArrayAllocator allocator);
binder_status_t AParcel_readDoubleArray(const AParcel* parcel, void* arrayData,
                                        AParcel_doubleArrayAllocator allocator);
binder_status_t AParcel_readBoolArray(const AParcel* parcel, void* arrayData,
                                      AParcel_boolArrayAllocator allocator,
                                      AParcel_boolArraySetter setter);
binder_status_t AParcel_readCharArray(const AParcel* parcel, void* arrayData,
                                      AParcel_charArrayAllocator allocator);
binder_status_t AParcel_readByteArray(const AParcel* parcel, void* arrayData,
                                      AParcel_byteArrayAllocator allocator);

/** Clears the parcel's data and objects. */
binder_status_t AParcel_reset(AParcel* parcel);

/** Size of the parcel's data in bytes. */
int32_t AParcel_getDataSize(const AParcel* parcel);

/** Appends size bytes of from's data, starting at start, to to (objects included). */
binder_status_t AParcel_appendFrom(const AParcel* from, AParcel* to, int32_t start, int32_t size);

/** A new, empty parcel that the caller owns. */
AParcel* AParcel_create(void);

__END_DECLS
