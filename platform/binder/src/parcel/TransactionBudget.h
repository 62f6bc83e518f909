// The transaction buffer of a process.
//
// On a device the kernel copies every transaction and reply a process receives into one buffer
// of about 1 MiB per process, and frees that space only when the process is done with the
// parcel. Everything in flight shares it: a transaction (or reply) that does not fit in what is
// left fails for its sender with STATUS_FAILED_TRANSACTION, and the connection stays. This class
// keeps that account: a received parcel is charged when it arrives and gives its share back when
// it is deleted or reset.
#pragma once

#include <atomic>
#include <cstddef>

struct AParcel;

class TransactionBudget {
  public:
    // What a device maps for a process: 1 MiB less two pages.
    static constexpr size_t kProcessCapacity = 1024 * 1024 - 2 * 4096;

    explicit TransactionBudget(size_t capacity);
    TransactionBudget(const TransactionBudget&) = delete;
    TransactionBudget& operator=(const TransactionBudget&) = delete;

    // The budget of this process.
    static TransactionBudget& process();

    // The share of the buffer a parcel takes: its data and an 8-byte offset per object, each
    // rounded up to 8 bytes, as a device counts.
    static size_t sizeOf(const AParcel& parcel);
    // True if the parcel could never fit in a process's buffer (a sender's check before sending).
    static bool tooLargeForAnyProcess(const AParcel& parcel);

    // Charges a received parcel; false (logged, nothing charged) if it does not fit in what is
    // left. The parcel gives its share back through release() when it is deleted or reset.
    bool charge(AParcel& parcel);
    void release(size_t bytes);

    size_t inUse() const {
        return used.load(std::memory_order_relaxed);
    }
    size_t capacity() const {
        return limit;
    }

  private:
    const size_t limit;
    std::atomic<size_t> used{0};
};
