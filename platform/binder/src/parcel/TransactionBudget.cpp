// Accounting of the process's transaction buffer.
#include "parcel/TransactionBudget.h"

#include "Log.h"
#include "parcel/Parcel.h"

namespace {

constexpr size_t roundedUp(size_t n) {
    return (n + 7) & ~static_cast<size_t>(7);
}

}  // namespace

TransactionBudget::TransactionBudget(size_t capacity) : limit(capacity) {
}

TransactionBudget& TransactionBudget::process() {
    // Never destroyed: parcels may still be freed by threads running while the process exits.
    static TransactionBudget* budget = new TransactionBudget(kProcessCapacity);
    return *budget;
}

size_t TransactionBudget::sizeOf(const AParcel& parcel) {
    return roundedUp(parcel.data.size()) + roundedUp(parcel.objects.size() * 8);
}

bool TransactionBudget::tooLargeForAnyProcess(const AParcel& parcel) {
    return sizeOf(parcel) > kProcessCapacity;
}

bool TransactionBudget::charge(AParcel& parcel) {
    const size_t bytes = sizeOf(parcel);
    size_t current = used.load(std::memory_order_relaxed);
    do {
        if (bytes > limit - current) {
            BINDER_LOGE(
                    "a transaction of %zu bytes does not fit in this process's transaction "
                    "buffer (%zu of %zu bytes in use)",
                    bytes, current, limit);
            return false;
        }
    } while (!used.compare_exchange_weak(current, current + bytes, std::memory_order_relaxed));
    parcel.budget = this;
    parcel.budgeted = bytes;
    return true;
}

void TransactionBudget::release(size_t bytes) {
    used.fetch_sub(bytes, std::memory_order_relaxed);
}
