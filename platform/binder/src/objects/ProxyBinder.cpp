// Proxies for remote binder objects.
#include "objects/ProxyBinder.h"

#include <android/binder_parcel_utils.h>

#include "Log.h"
#include "objects/BinderClass.h"
#include "objects/DeathRecipient.h"
#include "parcel/Parcel.h"
#include "session/Connection.h"

ProxyBinder::ProxyBinder(std::shared_ptr<Connection> conn, uint64_t id)
    : AIBinder(nullptr), conn(std::move(conn)), id(id) {
}

ProxyBinder::~ProxyBinder() = default;

void ProxyBinder::onLastStrongRef() {
    DeathRecipient::proxyGone(this);
    conn->proxyGone(this);
    conn.reset();
}

binder_status_t ProxyBinder::transact(transaction_code_t code, AParcel* in, AParcel** out,
                                      binder_flags_t flags) {
    binder_status_t status = conn->transact(id, code, in, out, flags);
    if (status == STATUS_DEAD_OBJECT) markNotAlive();
    return status;
}

bool ProxyBinder::associateClass(const AIBinder_Class* wanted) {
    const AIBinder_Class* current = getClass();
    if (current == wanted) return true;
    if (current != nullptr) {
        // Each linker namespace that uses an interface defines its own class for it: a proxy
        // takes any class of the interface it already has, and keeps the first.
        if (current->descriptor == wanted->descriptor) return true;
        BINDER_LOGE("associateClass: the binder already has class '%s', not '%s'",
                    current->descriptor.c_str(), wanted->descriptor.c_str());
        return false;
    }
    std::lock_guard<std::mutex> guard(descriptorLock);
    if (!haveDescriptor) {
        AParcel* in = new AParcel();
        AParcel* out = nullptr;
        binder_status_t status = transact(kInterfaceTransaction, in, &out, 0);
        if (status != STATUS_OK) {
            BINDER_LOGE("associateClass: cannot ask the remote for its interface: %d", status);
            return false;
        }
        status = ndk::AParcel_readString(out, &descriptor);
        delete out;
        if (status != STATUS_OK) {
            BINDER_LOGE("associateClass: malformed interface descriptor reply: %d", status);
            return false;
        }
        haveDescriptor = true;
    }
    if (descriptor != wanted->descriptor) {
        BINDER_LOGE("associateClass: expected interface '%s' but the remote has '%s'",
                    wanted->descriptor.c_str(), descriptor.c_str());
        return false;
    }
    // The first class stays. One set since the look above was set here, under descriptorLock,
    // so it has this descriptor too.
    const AIBinder_Class* none = nullptr;
    clazz.compare_exchange_strong(none, wanted);
    return true;
}
