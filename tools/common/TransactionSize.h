// What a binder transaction of the provider's interface takes, and the one limit it must fit in:
// a device maps 1 MiB less two pages (8 KiB) of transaction buffer per process, every
// transaction and reply a process receives is copied into it, and one that does not fit fails
// with STATUS_FAILED_TRANSACTION (the Linux stand-in keeps the same account). So no request, no
// reply and no callback may take more, and the tools check that before anything is sent.
#pragma once

#include <aidl/vendor/zubo/hardware/zubocameraprovider/IZuboCameraProvider.h>

#include <cstddef>
#include <string>
#include <vector>

namespace zubo::tools {

class TransactionSize {
  public:
    using DataIPC = aidl::vendor::zubo::hardware::zubocameraprovider::IZuboCameraProvider::DataIPC;

    // The most one transaction or reply takes: 1040384 bytes.
    static constexpr size_t kLimit = 1024 * 1024 - 8 * 1024;

    // The most descriptors one transaction carries: what the Linux stand-in's transport takes in
    // one message (the kernel's limit on descriptors passed at once). Each also takes 8 bytes
    // of the transaction, as on a device.
    static constexpr size_t kMaxDescriptors = 253;

    // "the limit of one binder transaction (1040384 bytes)", for messages.
    static std::string limitText();

    // A record to measure before the real one is made: this command and payload, and fdCount
    // descriptors of /dev/null in place of those it will carry (only their number counts; past
    // kMaxDescriptors none is opened, as such a record is refused whatever its bytes).
    static DataIPC record(const std::string& command, std::vector<uint8_t> payload, size_t fdCount);

    // What the record takes as a submitRequest call (the library's request: interface token,
    // then the record), as the provider's reply to one (status, then the record), as a service
    // callback (onLORCallback), or as the host's answer to one. Data and 8 bytes per descriptor,
    // each rounded up to 8, as a device counts; the interface token as a device writes it, which
    // is a little more than the stand-in writes.
    static TransactionSize ofRequest(const DataIPC& request);
    static TransactionSize ofReply(const DataIPC& reply);
    static TransactionSize ofCallback(const DataIPC& request);
    static TransactionSize ofAnswer(const DataIPC& answer);

    // False when the record cannot be written at all: binder's strings carry UTF-8 only, and a
    // command that is not is refused by the parcel before anything is sent. (A record with too
    // many descriptors is not written, and counts as writable.)
    bool writable() const {
        return written;
    }
    size_t taken() const;
    bool fits() const {
        return descriptors <= kMaxDescriptors && taken() <= kLimit;
    }
    // The largest payload the record could carry, all else unchanged.
    size_t payloadRoom() const;
    // "takes 1040500 bytes, over the limit of one binder transaction (1040384 bytes): its payload
    // may hold at most 1040284 bytes", or "carries 254 descriptors, more than the 253 one binder
    // transaction may carry"; empty when it fits.
    std::string overLimit() const;

  private:
    TransactionSize(bool written, size_t data, size_t descriptors, size_t payload)
        : written(written), data(data), descriptors(descriptors), payload(payload) {
    }
    static TransactionSize measure(const DataIPC& record, const char* token);

    bool written;        // every field could be written
    size_t data;         // the parcel's data bytes
    size_t descriptors;  // its objects
    size_t payload;      // the record's payload bytes
};

}  // namespace zubo::tools
