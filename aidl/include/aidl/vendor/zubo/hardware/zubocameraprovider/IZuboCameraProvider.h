/*
 * This file is auto-generated.  DO NOT MODIFY.
 * Using: aidl --lang=ndk --structured --stability vintf --version 1 --hash $(HASH) \
 *   -t --min_sdk_version current --ninja -d ... -h aidl/include -o aidl/src \
 *   -Naidl/aidl_api/vendor.zubo.hardware.zubocameraprovider/1 \
 *   aidl/aidl_api/vendor.zubo.hardware.zubocameraprovider/1/vendor/zubo/hardware/zubocameraprovider/IZuboCameraProvider.aidl
 */
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <android/binder_interface_utils.h>
#include <android/binder_parcel_utils.h>
#include <android/binder_parcelable_utils.h>
#include <android/binder_to_string.h>
#ifdef BINDER_STABILITY_SUPPORT
#include <android/binder_stability.h>
#endif  // BINDER_STABILITY_SUPPORT

namespace aidl {
namespace vendor {
namespace zubo {
namespace hardware {
namespace zubocameraprovider {
// Defines the contract between a camera provider service and its clients: the calls, their
// transaction codes and the data they carry. A client turns a binder into this interface with
// fromBinder, may register an ICameraLORCallback so that calls can also go the other way, and
// exchanges DataIPC messages through submitRequest. The Bp classes send calls, the Bn classes
// receive them, and the Default classes are a base for the fallback installed with setDefaultImpl.
class IZuboCameraProvider : public ::ndk::ICInterface {
public:
  static const char* descriptor;
  IZuboCameraProvider();
  virtual ~IZuboCameraProvider();

  // One message, used as both request and reply by submitRequest and onLORCallback. Because it
  // owns ScopedFileDescriptor objects it can be moved but not copied.
  class DataIPC {
  public:
    // The strings and vectors below vary in length, so the type cannot be treated as fixed size.
    typedef std::false_type fixed_size;
    static const char* descriptor;

    std::string module;
    std::string sender;
    // The numeric fields start at 0, so a reply in which the implementation sets none of them
    // holds zeros and not indeterminate values.
    int32_t sequence = 0;
    std::string command;
    std::vector<uint8_t> payload;
    // The message owns these descriptors and closes them when it is destroyed. A receiver that
    // needs one for longer has to move it out or duplicate it first.
    std::vector<::ndk::ScopedFileDescriptor> fds;
    std::string message;
    int64_t timestampNs = 0L;
    int32_t flags = 0;
    int32_t result = 0;

    // Has to read the fields in the order writeToParcel writes them, because a parcel holds values
    // in sequence without field names.
    binder_status_t readFromParcel(const AParcel* parcel);
    binder_status_t writeToParcel(AParcel* parcel) const;

    // All six comparison operators tie the same fields in declaration order, and the lists must
    // stay in step. If a field were missing from == alone, two messages differing only there would
    // be both equal and unequal.
    inline bool operator!=(const DataIPC& rhs) const {
      return std::tie(module, sender, sequence, command, payload, fds, message, timestampNs, flags, result) != std::tie(rhs.module, rhs.sender, rhs.sequence, rhs.command, rhs.payload, rhs.fds, rhs.message, rhs.timestampNs, rhs.flags, rhs.result);
    }
    // Ordering is lexicographic: the first field that differs decides. With equal module and
    // sender, sequence 1 sorts before sequence 2 whatever their commands are.
    inline bool operator<(const DataIPC& rhs) const {
      return std::tie(module, sender, sequence, command, payload, fds, message, timestampNs, flags, result) < std::tie(rhs.module, rhs.sender, rhs.sequence, rhs.command, rhs.payload, rhs.fds, rhs.message, rhs.timestampNs, rhs.flags, rhs.result);
    }
    inline bool operator<=(const DataIPC& rhs) const {
      return std::tie(module, sender, sequence, command, payload, fds, message, timestampNs, flags, result) <= std::tie(rhs.module, rhs.sender, rhs.sequence, rhs.command, rhs.payload, rhs.fds, rhs.message, rhs.timestampNs, rhs.flags, rhs.result);
    }
    // Descriptors compare by number, not by the file behind them, so messages holding 5 and 7
    // differ even if both numbers refer to the same open file.
    inline bool operator==(const DataIPC& rhs) const {
      return std::tie(module, sender, sequence, command, payload, fds, message, timestampNs, flags, result) == std::tie(rhs.module, rhs.sender, rhs.sequence, rhs.command, rhs.payload, rhs.fds, rhs.message, rhs.timestampNs, rhs.flags, rhs.result);
    }
    inline bool operator>(const DataIPC& rhs) const {
      return std::tie(module, sender, sequence, command, payload, fds, message, timestampNs, flags, result) > std::tie(rhs.module, rhs.sender, rhs.sequence, rhs.command, rhs.payload, rhs.fds, rhs.message, rhs.timestampNs, rhs.flags, rhs.result);
    }
    inline bool operator>=(const DataIPC& rhs) const {
      return std::tie(module, sender, sequence, command, payload, fds, message, timestampNs, flags, result) >= std::tie(rhs.module, rhs.sender, rhs.sequence, rhs.command, rhs.payload, rhs.fds, rhs.message, rhs.timestampNs, rhs.flags, rhs.result);
    }

    // Matches the vintf stability given to the generator, which the interface methods passing this
    // type require.
    static const ::ndk::parcelable_stability_t _aidl_stability = ::ndk::STABILITY_VINTF;
    inline std::string toString() const {
      std::ostringstream _aidl_os;
      _aidl_os << "DataIPC{";
      _aidl_os << "module: " << ::android::internal::ToString(module);
      _aidl_os << ", sender: " << ::android::internal::ToString(sender);
      _aidl_os << ", sequence: " << ::android::internal::ToString(sequence);
      _aidl_os << ", command: " << ::android::internal::ToString(command);
      // The payload is written out element by element, so the text grows with its size; keep that
      // in mind before logging large messages.
      _aidl_os << ", payload: " << ::android::internal::ToString(payload);
      _aidl_os << ", fds: " << ::android::internal::ToString(fds);
      _aidl_os << ", message: " << ::android::internal::ToString(message);
      _aidl_os << ", timestampNs: " << ::android::internal::ToString(timestampNs);
      _aidl_os << ", flags: " << ::android::internal::ToString(flags);
      _aidl_os << ", result: " << ::android::internal::ToString(result);
      _aidl_os << "}";
      return _aidl_os.str();
    }
  };
  // Callback interface that a client implements and hands to registerCallback. The roles are
  // swapped here: the client holds the Bn object and the provider calls it through a Bp proxy.
  class ICameraLORCallback : public ::ndk::ICInterface {
  public:
    static const char* descriptor;
    ICameraLORCallback();
    virtual ~ICameraLORCallback();

    // Version and hash this side was built with. To learn what the peer was built with, call
    // getInterfaceVersion and getInterfaceHash.
    static const int32_t version = 1;
    static inline const std::string hash = "6f18bfa054dcf48fd96824480cc9fc6650bc55dc";
    // The nested interface numbers its calls from FIRST_CALL_TRANSACTION again. That does not
    // clash with the provider's codes, because a code is interpreted by the class of the binder
    // that receives it.
    static constexpr uint32_t TRANSACTION_onLORCallback = FIRST_CALL_TRANSACTION + 0;
    static constexpr uint32_t TRANSACTION_getInterfaceVersion = FIRST_CALL_TRANSACTION + 16777214;
    static constexpr uint32_t TRANSACTION_getInterfaceHash = FIRST_CALL_TRANSACTION + 16777213;

    static std::shared_ptr<ICameraLORCallback> fromBinder(const ::ndk::SpAIBinder& binder);
    static binder_status_t writeToParcel(AParcel* parcel, const std::shared_ptr<ICameraLORCallback>& instance);
    static binder_status_t readFromParcel(const AParcel* parcel, std::shared_ptr<ICameraLORCallback>* instance);
    static bool setDefaultImpl(const std::shared_ptr<ICameraLORCallback>& impl);
    static const std::shared_ptr<ICameraLORCallback>& getDefaultImpl();
    // The callee fills out_reply, so the caller has to wait for the result and the call cannot be
    // one-way.
    virtual ::ndk::ScopedAStatus onLORCallback(const ::aidl::vendor::zubo::hardware::zubocameraprovider::IZuboCameraProvider::DataIPC& in_request, ::aidl::vendor::zubo::hardware::zubocameraprovider::IZuboCameraProvider::DataIPC* out_reply) = 0;
    virtual ::ndk::ScopedAStatus getInterfaceVersion(int32_t* _aidl_return) = 0;
    virtual ::ndk::ScopedAStatus getInterfaceHash(std::string* _aidl_return) = 0;
  private:
    // Process-wide fallback for this callback interface, separate from the provider's own
    // default_impl.
    static std::shared_ptr<ICameraLORCallback> default_impl;
  };
  // Concrete base for a callback fallback: every pure method has an override, so a subclass only
  // replaces those it wants to handle.
  class ICameraLORCallbackDefault : public ICameraLORCallback {
  public:
    ::ndk::ScopedAStatus onLORCallback(const ::aidl::vendor::zubo::hardware::zubocameraprovider::IZuboCameraProvider::DataIPC& in_request, ::aidl::vendor::zubo::hardware::zubocameraprovider::IZuboCameraProvider::DataIPC* out_reply) override;
    ::ndk::ScopedAStatus getInterfaceVersion(int32_t* _aidl_return) override;
    ::ndk::ScopedAStatus getInterfaceHash(std::string* _aidl_return) override;
    ::ndk::SpAIBinder asBinder() override;
    bool isRemote() override;
  };
  // Proxy used by the side that received the callback's binder.
  class BpCameraLORCallback : public ::ndk::BpCInterface<ICameraLORCallback> {
  public:
    explicit BpCameraLORCallback(const ::ndk::SpAIBinder& binder);
    virtual ~BpCameraLORCallback();

    ::ndk::ScopedAStatus onLORCallback(const ::aidl::vendor::zubo::hardware::zubocameraprovider::IZuboCameraProvider::DataIPC& in_request, ::aidl::vendor::zubo::hardware::zubocameraprovider::IZuboCameraProvider::DataIPC* out_reply) override;
    ::ndk::ScopedAStatus getInterfaceVersion(int32_t* _aidl_return) override;
    ::ndk::ScopedAStatus getInterfaceHash(std::string* _aidl_return) override;
    // Same scheme as in BpZuboCameraProvider: -1 and "-1" mark values not fetched yet, and the
    // mutex covers the string only.
    std::atomic<int32_t> _aidl_cached_version{-1};
    std::string _aidl_cached_hash = "-1";
    std::mutex _aidl_cached_hash_mutex;
  };
  // Base for the real callback object. onLORCallback stays pure here and must be implemented,
  // while the version and hash methods are final.
  class BnCameraLORCallback : public ::ndk::BnCInterface<ICameraLORCallback> {
  public:
    BnCameraLORCallback();
    virtual ~BnCameraLORCallback();
    ::ndk::ScopedAStatus getInterfaceVersion(int32_t* _aidl_return) final;
    ::ndk::ScopedAStatus getInterfaceHash(std::string* _aidl_return) final;
  protected:
    ::ndk::SpAIBinder createBinder() override;
  private:
  };

  // Compiled-in version and hash, returned by BnZuboCameraProvider to its callers. They describe
  // one frozen interface definition, so they belong together.
  static const int32_t version = 1;
  static inline const std::string hash = "6f18bfa054dcf48fd96824480cc9fc6650bc55dc";
  // Codes follow the order of the methods: FIRST_CALL_TRANSACTION is 1, so these four are 1 to 4.
  // Client and service must agree on them, so inserting or reordering a method would send calls to
  // the wrong handler.
  static constexpr uint32_t TRANSACTION_getVersionString = FIRST_CALL_TRANSACTION + 0;
  static constexpr uint32_t TRANSACTION_registerCallback = FIRST_CALL_TRANSACTION + 1;
  static constexpr uint32_t TRANSACTION_submitRequest = FIRST_CALL_TRANSACTION + 2;
  static constexpr uint32_t TRANSACTION_unregisterCallback = FIRST_CALL_TRANSACTION + 3;
  // The two meta calls sit at the top of the code range, 1 + 16777214 = 16777215 (0xFFFFFF) and
  // one below it, which leaves the low codes free for added methods.
  static constexpr uint32_t TRANSACTION_getInterfaceVersion = FIRST_CALL_TRANSACTION + 16777214;
  static constexpr uint32_t TRANSACTION_getInterfaceHash = FIRST_CALL_TRANSACTION + 16777213;

  // Returns the local object if the binder lives in this process and a new proxy otherwise; null
  // if the binder cannot be associated with this interface.
  static std::shared_ptr<IZuboCameraProvider> fromBinder(const ::ndk::SpAIBinder& binder);
  static binder_status_t writeToParcel(AParcel* parcel, const std::shared_ptr<IZuboCameraProvider>& instance);
  static binder_status_t readFromParcel(const AParcel* parcel, std::shared_ptr<IZuboCameraProvider>* instance);
  // Install the fallback before proxies start making calls, since default_impl is read without a
  // lock.
  static bool setDefaultImpl(const std::shared_ptr<IZuboCameraProvider>& impl);
  static const std::shared_ptr<IZuboCameraProvider>& getDefaultImpl();
  virtual ::ndk::ScopedAStatus getVersionString(std::string* _aidl_return) = 0;
  // There are two results: the returned status tells whether the call itself worked, and
  // _aidl_return carries the provider's own int32 answer, meaningful only when the status is ok.
  virtual ::ndk::ScopedAStatus registerCallback(const std::shared_ptr<::aidl::vendor::zubo::hardware::zubocameraprovider::IZuboCameraProvider::ICameraLORCallback>& in_callback, int32_t* _aidl_return) = 0;
  virtual ::ndk::ScopedAStatus submitRequest(const ::aidl::vendor::zubo::hardware::zubocameraprovider::IZuboCameraProvider::DataIPC& in_request, ::aidl::vendor::zubo::hardware::zubocameraprovider::IZuboCameraProvider::DataIPC* out_reply) = 0;
  virtual ::ndk::ScopedAStatus unregisterCallback(const std::shared_ptr<::aidl::vendor::zubo::hardware::zubocameraprovider::IZuboCameraProvider::ICameraLORCallback>& in_callback, int32_t* _aidl_return) = 0;
  virtual ::ndk::ScopedAStatus getInterfaceVersion(int32_t* _aidl_return) = 0;
  virtual ::ndk::ScopedAStatus getInterfaceHash(std::string* _aidl_return) = 0;
private:
  // Shared by all proxies of this interface in the process, which consult it when the peer does
  // not know a transaction code.
  static std::shared_ptr<IZuboCameraProvider> default_impl;
};
// Concrete base for a fallback. The four provider operations answer STATUS_UNKNOWN_TRANSACTION, so
// a subclass need only override the calls it can serve itself.
class IZuboCameraProviderDefault : public IZuboCameraProvider {
public:
  ::ndk::ScopedAStatus getVersionString(std::string* _aidl_return) override;
  ::ndk::ScopedAStatus registerCallback(const std::shared_ptr<::aidl::vendor::zubo::hardware::zubocameraprovider::IZuboCameraProvider::ICameraLORCallback>& in_callback, int32_t* _aidl_return) override;
  ::ndk::ScopedAStatus submitRequest(const ::aidl::vendor::zubo::hardware::zubocameraprovider::IZuboCameraProvider::DataIPC& in_request, ::aidl::vendor::zubo::hardware::zubocameraprovider::IZuboCameraProvider::DataIPC* out_reply) override;
  ::ndk::ScopedAStatus unregisterCallback(const std::shared_ptr<::aidl::vendor::zubo::hardware::zubocameraprovider::IZuboCameraProvider::ICameraLORCallback>& in_callback, int32_t* _aidl_return) override;
  ::ndk::ScopedAStatus getInterfaceVersion(int32_t* _aidl_return) override;
  ::ndk::ScopedAStatus getInterfaceHash(std::string* _aidl_return) override;
  ::ndk::SpAIBinder asBinder() override;
  bool isRemote() override;
};
}  // namespace zubocameraprovider
}  // namespace hardware
}  // namespace zubo
}  // namespace vendor
}  // namespace aidl
