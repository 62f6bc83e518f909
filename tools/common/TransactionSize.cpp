#include "TransactionSize.h"

#include <android/binder_parcel.h>
#include <android/binder_parcel_utils.h>
#include <fcntl.h>

#include <utility>

namespace zubo::tools {
namespace {

using aidl::vendor::zubo::hardware::zubocameraprovider::IZuboCameraProvider;

// Whole-number division drops the remainder: 13 rounded to 8 is 20 / 8 * 8 = 16, and 16 stays 16.
// to must not be zero.
size_t roundedUp(size_t bytes, size_t to) {
    return (bytes + to - 1) / to * to;
}

}  // namespace

std::string TransactionSize::limitText() {
    return "the limit of one binder transaction (" + std::to_string(kLimit) + " bytes)";
}

TransactionSize::DataIPC TransactionSize::record(const std::string& command,
                                                 std::vector<uint8_t> payload, size_t fdCount) {
    DataIPC out;
    out.command = command;
    out.payload = std::move(payload);
    for (size_t i = 0; i < fdCount; ++i) {
        out.fds.emplace_back(i < kMaxDescriptors ? open("/dev/null", O_RDONLY | O_CLOEXEC) : -1);
    }
    return out;
}

TransactionSize TransactionSize::measure(const DataIPC& record, const char* token) {
    if (record.fds.size() > kMaxDescriptors) {
        return TransactionSize(true, 0, record.fds.size(), record.payload.size());
    }
    // Written as the interface's code writes it: after a transaction's interface token (a
    // device's: strict-mode policy, work source and kind, then the descriptor) or a reply's
    // status.
    ndk::ScopedAParcel parcel(AParcel_create());
    if (token != nullptr) {
        for (int i = 0; i < 3; ++i) AParcel_writeInt32(parcel.get(), 0);
        ndk::AParcel_writeString(parcel.get(), std::string(token));
    } else {
        ndk::ScopedAStatus ok = ndk::ScopedAStatus::ok();
        AParcel_writeStatusHeader(parcel.get(), ok.get());
    }
    const bool written = ndk::AParcel_writeParcelable(parcel.get(), record) == STATUS_OK;
    return TransactionSize(written, static_cast<size_t>(AParcel_getDataSize(parcel.get())),
                           record.fds.size(), record.payload.size());
}

TransactionSize TransactionSize::ofRequest(const DataIPC& request) {
    return measure(request, IZuboCameraProvider::descriptor);
}

TransactionSize TransactionSize::ofReply(const DataIPC& reply) {
    return measure(reply, nullptr);
}

TransactionSize TransactionSize::ofCallback(const DataIPC& request) {
    return measure(request, IZuboCameraProvider::ICameraLORCallback::descriptor);
}

TransactionSize TransactionSize::ofAnswer(const DataIPC& answer) {
    return measure(answer, nullptr);
}

size_t TransactionSize::taken() const {
    return roundedUp(data, 8) + roundedUp(descriptors * 8, 8);
}

size_t TransactionSize::payloadRoom() const {
    // A byte array is its length, then its bytes padded to 4.
    size_t others = data - roundedUp(payload, 4);
    size_t room = kLimit - roundedUp(descriptors * 8, 8);
    // For example, 112 data bytes with a 10-byte payload leave 112 - 12 = 100 for the rest, so
    // without descriptors the answer is 1040384 - 100 = 1040284. Rounding down to 4 keeps space
    // for the payload's padding. When the rest alone fills the limit, the unsigned subtraction
    // would wrap, hence the 0.
    return others >= room ? 0 : (room - others) / 4 * 4;
}

std::string TransactionSize::overLimit() const {
    if (fits()) return "";
    if (descriptors > kMaxDescriptors) {
        return "carries " + std::to_string(descriptors) + " descriptors, more than the " +
               std::to_string(kMaxDescriptors) + " one binder transaction may carry";
    }
    return "takes " + std::to_string(taken()) + " bytes, over " + limitText() +
           ": its payload may hold at most " + std::to_string(payloadRoom()) + " bytes";
}

}  // namespace zubo::tools
