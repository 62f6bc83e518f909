// Reads a DataIPC from arbitrary parcel contents, as a peer could send them. Objects cannot be
// forged from data words, so descriptor and binder reads fail; everything else is the peer's
// choice. A record that reads back must write and read again to an equal record.
#include <aidl/vendor/zubo/hardware/zubocameraprovider/IZuboCameraProvider.h>
#include <android/binder_parcel.h>

#include <cstdlib>
#include <cstring>

using DataIPC = aidl::vendor::zubo::hardware::zubocameraprovider::IZuboCameraProvider::DataIPC;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    AParcel* parcel = AParcel_create();
    for (size_t at = 0; at + sizeof(int32_t) <= size; at += sizeof(int32_t)) {
        int32_t word;
        std::memcpy(&word, data + at, sizeof(word));
        AParcel_writeInt32(parcel, word);
    }
    AParcel_setDataPosition(parcel, 0);
    DataIPC record;
    if (record.readFromParcel(parcel) == STATUS_OK) {
        AParcel* again = AParcel_create();
        if (record.writeToParcel(again) != STATUS_OK) std::abort();
        AParcel_setDataPosition(again, 0);
        DataIPC copy;
        if (copy.readFromParcel(again) != STATUS_OK || !(copy == record)) std::abort();
        AParcel_delete(again);
    }
    AParcel_delete(parcel);
    return 0;
}
