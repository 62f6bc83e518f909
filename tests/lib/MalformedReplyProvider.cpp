// A provider written with the NDK's parcel calls instead of the interface code, so that its
// replies to submitRequest can be what the interface code cannot read: the status says OK, the
// record begins well (its payload is "partial") and then its descriptor entries go wrong in the
// way the request's command names (see MalformedReplyProvider.h).
#include "MalformedReplyProvider.h"

#include <CameraProviderConnector.h>
#include <aidl/vendor/zubo/hardware/zubocameraprovider/IZuboCameraProvider.h>
#include <android/binder_ibinder.h>
#include <android/binder_manager.h>
#include <android/binder_parcel_utils.h>
#include <android/binder_process.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <string>

#include "TestData.h"

namespace zubo::test {
namespace {

using IZuboCameraProvider = aidl::vendor::zubo::hardware::zubocameraprovider::IZuboCameraProvider;
using DataIPC = IZuboCameraProvider::DataIPC;

// The stand-in's parcel names an object by a present marker and the object's index.
constexpr int32_t kPresent = 1;

// The parcel write duplicates the descriptor, so this one is closed whether or not the write
// succeeded.
binder_status_t writeDescriptor(AParcel* out, const std::string& contents) {
    const int fd = memfdWith(contents);
    const binder_status_t status = AParcel_writeParcelFileDescriptor(out, fd);
    close(fd);
    return status;
}

binder_status_t writeInts(AParcel* out, std::initializer_list<int32_t> values) {
    for (int32_t value : values) {
        if (binder_status_t status = AParcel_writeInt32(out, value); status != STATUS_OK) {
            return status;
        }
    }
    return STATUS_OK;
}

// Each writes the record's fds field: its entry count and its entries.
using WriteFds = std::function<binder_status_t(AParcel*)>;

// Built on the first call and kept for the life of the process, so the iterator onTransact takes
// stays valid. Each writer puts the entry count first and then markers and indexes, as in {1,
// kPresent, 99}: one entry, present, naming object 99 in a parcel that holds none.
const std::map<std::string, WriteFds>& fdsWriters() {
    static const std::map<std::string, WriteFds> writers = {
            {kWellFormed,
             [](AParcel* out) {
                 binder_status_t status = AParcel_writeInt32(out, 1);
                 return status != STATUS_OK ? status : writeDescriptor(out, "good fd");
             }},
            {"index-past-objects", [](AParcel* out) { return writeInts(out, {1, kPresent, 99}); }},
            {"null-descriptor",
             [](AParcel* out) {
                 // The count of 2 is honest: descriptor -1 is written as a null entry, so only the
                 // second entry's being null is out of order.
                 binder_status_t status = writeInts(out, {2});
                 if (status == STATUS_OK) status = writeDescriptor(out, "first");
                 return status != STATUS_OK ? status : AParcel_writeParcelFileDescriptor(out, -1);
             }},
            {"binder-not-descriptor",
             [](AParcel* out) {
                 // Static, so the class is defined once however often the command is sent. Its
                 // instances carry a null argument, which leaves the destroy callback nothing to
                 // free.
                 static AIBinder_Class* clazz = AIBinder_Class_define(
                         "vendor.zubo.test.IStray", [](void* args) { return args; },
                         [](void*) {},
                         [](AIBinder*, transaction_code_t, const AParcel*,
                            AParcel*) -> binder_status_t { return STATUS_UNKNOWN_TRANSACTION;
                         });
                 ndk::SpAIBinder stray(AIBinder_new(clazz, nullptr));
                 binder_status_t status = writeInts(out, {1});
                 return status != STATUS_OK ? status : AParcel_writeStrongBinder(out, stray.get());
             }},
            {"garbage-marker", [](AParcel* out) { return writeInts(out, {1, 7, 0}); }},
            {"one-object-many-entries",
             [](AParcel* out) {
                 // writeDescriptor writes entry 0 together with the object, and the loop adds
                 // entries 1 to 2,999 as the pair present, 0. Index 0 is right only while nothing
                 // before the fds field puts an object into the parcel.
                 binder_status_t status = writeInts(out, {3000});
                 if (status == STATUS_OK) status = writeDescriptor(out, "shared");
                 for (int i = 1; i < 3000 && status == STATUS_OK; ++i) {
                     status = writeInts(out, {kPresent, 0});
                 }
                 return status;
             }},
            {"huge-count",
             [](AParcel* out) {
                 // The count promises 119,999 entries more than are written, and writeReply still
                 // appends the later fields, so a reader that goes on takes those for entries.
                 binder_status_t status = writeInts(out, {120000});
                 return status != STATUS_OK ? status : writeDescriptor(out, "only one");
             }},
            {"cut-short",
             [](AParcel* out) {
                 // Two entries are missing, and nothing may follow the first: onTransact
                 // recognises this command by the same string and has writeReply leave out the
                 // later fields.
                 binder_status_t status = writeInts(out, {3});
                 return status != STATUS_OK ? status : writeDescriptor(out, "first of three");
             }},
    };
    return writers;
}

// The record as DataIPC::writeToParcel lays it out, but for the fds field. A record cut short
// ends after its fds.
binder_status_t writeReply(AParcel* out, const WriteFds& writeFds, bool cutShort) {
    binder_status_t status = AParcel_writeInt32(out, 1);  // not null
    // The size counts its own four bytes, so the measure starts before the field: a start of 8 and
    // an end of 108 give 100.
    const int32_t start = AParcel_getDataPosition(out);
    if (status == STATUS_OK) status = AParcel_writeInt32(out, 0);  // its size, set below
    if (status == STATUS_OK) status = ndk::AParcel_writeString(out, std::string());
    if (status == STATUS_OK) status = ndk::AParcel_writeString(out, std::string());
    if (status == STATUS_OK) status = AParcel_writeInt32(out, 0);
    if (status == STATUS_OK) status = ndk::AParcel_writeString(out, std::string("reply"));
    if (status == STATUS_OK) status = ndk::AParcel_writeVector(out, bytes("partial"));
    if (status == STATUS_OK) status = writeFds(out);
    if (!cutShort) {
        if (status == STATUS_OK) status = ndk::AParcel_writeString(out, std::string());
        if (status == STATUS_OK) status = AParcel_writeInt64(out, 0);
        if (status == STATUS_OK) status = writeInts(out, {0, 0});
    }
    const int32_t end = AParcel_getDataPosition(out);
    // Going back overwrites the zero placeholder with the real size, which for a record cut short
    // covers just what was written. The position then returns to the end, even after an error.
    AParcel_setDataPosition(out, start);
    if (status == STATUS_OK) status = AParcel_writeInt32(out, end - start);
    AParcel_setDataPosition(out, end);
    return status;
}

binder_status_t onTransact(AIBinder*, transaction_code_t code, const AParcel* in, AParcel* out) {
    if (code != IZuboCameraProvider::TRANSACTION_submitRequest) return STATUS_UNKNOWN_TRANSACTION;
    DataIPC request;
    if (binder_status_t status = ndk::AParcel_readData(in, &request); status != STATUS_OK) {
        return status;
    }
    // The command is checked before the status header goes out, so an unknown one fails the
    // transaction itself instead of returning an OK reply.
    const auto writer = fdsWriters().find(request.command);
    if (writer == fdsWriters().end()) return STATUS_BAD_VALUE;
    ndk::ScopedAStatus ok = ndk::ScopedAStatus::ok();
    binder_status_t status = AParcel_writeStatusHeader(out, ok.get());
    if (status != STATUS_OK) return status;
    return writeReply(out, writer->second, request.command == "cut-short");
}

}  // namespace

void serveMalformedReplies() {
    // The class carries the real interface's descriptor, so clients accept the binder as that
    // interface while onTransact here writes the replies.
    AIBinder_Class* clazz = AIBinder_Class_define(
            IZuboCameraProvider::descriptor, [](void* args) { return args; }, [](void*) {},
            onTransact);
    AIBinder* binder = AIBinder_new(clazz, nullptr);
    // Exit code 3 means the name could not be registered, 4 that the joined thread came back.
    if (AServiceManager_addService(binder, kZuboCameraProviderInstance) != EX_NONE) {
        _exit(3);
    }
    ABinderProcess_startThreadPool();
    ABinderProcess_joinThreadPool();
    _exit(4);
}

}  // namespace zubo::test
