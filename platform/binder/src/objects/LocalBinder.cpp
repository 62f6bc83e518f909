// Local binder objects.
#include "objects/LocalBinder.h"

#include <android/binder_parcel_utils.h>

#include <new>
#include <string>
#include <vector>

#include "Log.h"
#include "Testing.h"
#include "objects/BinderClass.h"
#include "parcel/Parcel.h"

LocalBinder::LocalBinder(const AIBinder_Class* clazz, void* args)
    : AIBinder(clazz), userData(clazz->onCreate != nullptr ? clazz->onCreate(args) : args) {
    testing::liveLocalBinders(+1);
}

LocalBinder::~LocalBinder() {
    testing::liveLocalBinders(-1);
}

void LocalBinder::onLastStrongRef() {
    const AIBinder_Class* c = getClass();
    if (c->onDestroy != nullptr) c->onDestroy(userData);
    userData = nullptr;
}

bool LocalBinder::associateClass(const AIBinder_Class* other) {
    const AIBinder_Class* own = getClass();
    if (own == other) return true;
    if (own->descriptor == other->descriptor) {
        BINDER_LOGE("associateClass: descriptors '%s' match but the classes differ",
                    own->descriptor.c_str());
    }
    return false;
}

binder_status_t LocalBinder::transact(transaction_code_t code, AParcel* in, AParcel** out,
                                      binder_flags_t /*flags*/) {
    AParcel* reply = new (std::nothrow) AParcel();
    if (reply == nullptr) {
        delete in;
        return STATUS_NO_MEMORY;
    }
    in->pos = 0;
    binder_status_t status = dispatch(code, in, reply);
    delete in;
    if (status != STATUS_OK) {
        delete reply;
        return status;
    }
    reply->pos = 0;
    *out = reply;
    return STATUS_OK;
}

binder_status_t LocalBinder::dispatch(transaction_code_t code, const AParcel* in, AParcel* out) {
    const AIBinder_Class* c = getClass();
    switch (code) {
        case kPingTransaction:
            return STATUS_OK;
        case kInterfaceTransaction:
            return ndk::AParcel_writeString(out, c->descriptor);
        case kDumpTransaction: {
            ndk::ScopedFileDescriptor fd;
            std::vector<std::string> args;
            binder_status_t status = ndk::AParcel_readRequiredParcelFileDescriptor(in, &fd);
            if (status == STATUS_OK) status = ndk::AParcel_readVector(in, &args);
            if (status != STATUS_OK) return status;
            if (c->onDump == nullptr) return STATUS_OK;
            std::vector<const char*> argv;
            for (const std::string& arg : args) argv.push_back(arg.c_str());
            return c->onDump(this, fd.get(), argv.data(), static_cast<uint32_t>(argv.size()));
        }
        default:
            break;
    }
    if (!isUserTransaction(code)) return STATUS_UNKNOWN_TRANSACTION;
    if (c->writeHeader) {
        std::string token;
        if (ndk::AParcel_readString(in, &token) != STATUS_OK || token != c->descriptor) {
            BINDER_LOGE("transaction %u for '%s' carries the wrong interface token", code,
                        c->descriptor.c_str());
            return STATUS_BAD_TYPE;
        }
    }
    return c->onTransact(this, code, in, out);
}
