/*
 * Registers a raw binder under the interface's descriptor, so clients accept it as the real
 * service. Calls arrive in onTransact, which parses a submitRequest argument and lets the
 * request's command decide where the reply goes wrong; other codes get a bare success status.
 */
#include "BrokenProvider.h"

#include <aidl/vendor/zubo/hardware/zubocameraprovider/IZuboCameraProvider.h>
#include <android/binder_ibinder.h>
#include <android/binder_manager.h>
#include <android/binder_parcel_utils.h>
#include <unistd.h>

#include <string>

namespace {

using ::aidl::vendor::zubo::hardware::zubocameraprovider::IZuboCameraProvider;

void* onCreate(void* args) {
    return args;
}

void onDestroy(void*) {
}

binder_status_t writeOkStatus(AParcel* out) {
    ndk::ScopedAStatus ok = ndk::ScopedAStatus::ok();
    return AParcel_writeStatusHeader(out, ok.get());
}

binder_status_t onTransact(AIBinder*, transaction_code_t code, const AParcel* in, AParcel* out) {
    if (code != IZuboCameraProvider::TRANSACTION_submitRequest) {
        return writeOkStatus(out);
    }
    IZuboCameraProvider::DataIPC request;
    binder_status_t status = ndk::AParcel_readParcelable(in, &request);
    if (status != STATUS_OK) return status;
    if (request.command == "noStatus") return STATUS_OK;
    status = writeOkStatus(out);
    if (status != STATUS_OK) return status;
    if (request.command == "nullReply") return AParcel_writeInt32(out, 0);
    AParcel_writeInt32(out, 1);
    if (request.command == "negativeSize") return AParcel_writeInt32(out, -16);
    // The header promises 4096 bytes but one short string follows, so the reader runs out of data
    // after the first field. Commands not matched above also end here.
    AParcel_writeInt32(out, 4096);
    return ndk::AParcel_writeString(out, std::string("only the module"));
}

}  // namespace

void publishBrokenProvider() {
    static AIBinder_Class* clazz =
            AIBinder_Class_define(IZuboCameraProvider::descriptor, onCreate, onDestroy, onTransact);
    // Static, so the binder lives as long as the process.
    static ndk::SpAIBinder binder(AIBinder_new(clazz, nullptr));
    if (AServiceManager_addService(binder.get(), kBrokenInstance) != EX_NONE) {
        _exit(4);
    }
}
