/*
 * This file is auto-generated.  DO NOT MODIFY.
 * (BpZuboCameraProvider: split out of IZuboCameraProvider.cpp to keep files small.)
 */
#include <aidl/vendor/zubo/hardware/zubocameraprovider/BpZuboCameraProvider.h>

#include <android/binder_status.h>

namespace aidl {
namespace vendor {
namespace zubo {
namespace hardware {
namespace zubocameraprovider {
// Sends provider calls over binder and turns the replies into results. Each method prepares a
// parcel, writes its arguments, transacts, then reads the status header and, if that is ok, the
// value after it. When the peer does not know the code, the call goes to the default
// implementation if one is set. The version and hash queries differ in that they first look in a
// cache held by this proxy. The transactions use no one-way flag, so the calling thread blocks
// until the reply arrives.
BpZuboCameraProvider::BpZuboCameraProvider(const ::ndk::SpAIBinder& binder) : BpCInterface(binder) {}
BpZuboCameraProvider::~BpZuboCameraProvider() {}

::ndk::ScopedAStatus BpZuboCameraProvider::getVersionString(std::string* _aidl_return) {
  // These locals are declared before the first goto because C++ does not allow a jump past an
  // initialized variable into its scope. The scoped types also free the parcels on every exit.
  binder_status_t _aidl_ret_status = STATUS_OK;
  ::ndk::ScopedAStatus _aidl_status;
  ::ndk::ScopedAParcel _aidl_in;
  ::ndk::ScopedAParcel _aidl_out;

  // Creates the input parcel and writes the interface header that the receiving side checks, so it
  // has to come before any argument.
  _aidl_ret_status = AIBinder_prepareTransaction(asBinder().get(), _aidl_in.getR());
  if (_aidl_ret_status != STATUS_OK) goto _aidl_error;

  // Takes ownership of the input parcel even on failure and places the reply in _aidl_out. The
  // input cannot be reused for another attempt.
  _aidl_ret_status = AIBinder_transact(
    asBinder().get(),
    (FIRST_CALL_TRANSACTION + 0 /*getVersionString*/),
    _aidl_in.getR(),
    _aidl_out.getR(),
    0
    #ifdef BINDER_STABILITY_SUPPORT
    | FLAG_PRIVATE_LOCAL
    #endif  // BINDER_STABILITY_SUPPORT
    );
  // A peer that lacks this method answers STATUS_UNKNOWN_TRANSACTION. Only that error reaches the
  // fallback; others, such as a dead peer, are reported to the caller.
  if (_aidl_ret_status == STATUS_UNKNOWN_TRANSACTION && IZuboCameraProvider::getDefaultImpl()) {
    _aidl_status = IZuboCameraProvider::getDefaultImpl()->getVersionString(_aidl_return);
    // Jumps past _aidl_error so that the fallback's own status is not overwritten by the
    // transaction error.
    goto _aidl_status_return;
  }
  if (_aidl_ret_status != STATUS_OK) goto _aidl_error;

  // The status header precedes the return value in the reply, so it must be read first to move the
  // parcel to the right position.
  _aidl_ret_status = AParcel_readStatusHeader(_aidl_out.get(), _aidl_status.getR());
  if (_aidl_ret_status != STATUS_OK) goto _aidl_error;

  // If the service reported an error, no value follows it. The status is returned as received,
  // with its exception code and message.
  if (!AStatus_isOk(_aidl_status.get())) goto _aidl_status_return;
  _aidl_ret_status = ::ndk::AParcel_readString(_aidl_out.get(), _aidl_return);
  if (_aidl_ret_status != STATUS_OK) goto _aidl_error;

  // Success falls through to here too: _aidl_ret_status is then STATUS_OK, and AStatus_fromStatus
  // turns it into an ok status. The label therefore serves both outcomes.
  _aidl_error:
  _aidl_status = ::ndk::ScopedAStatus(AStatus_fromStatus(_aidl_ret_status));
  _aidl_status_return:
  return _aidl_status;
}
::ndk::ScopedAStatus BpZuboCameraProvider::registerCallback(const std::shared_ptr<::aidl::vendor::zubo::hardware::zubocameraprovider::IZuboCameraProvider::ICameraLORCallback>& in_callback, int32_t* _aidl_return) {
  binder_status_t _aidl_ret_status = STATUS_OK;
  ::ndk::ScopedAStatus _aidl_status;
  ::ndk::ScopedAParcel _aidl_in;
  ::ndk::ScopedAParcel _aidl_out;

  _aidl_ret_status = AIBinder_prepareTransaction(asBinder().get(), _aidl_in.getR());
  if (_aidl_ret_status != STATUS_OK) goto _aidl_error;

  // Sends the callback as a binder reference, not as data, which is what lets the receiver call
  // back into this process.
  _aidl_ret_status = ::aidl::vendor::zubo::hardware::zubocameraprovider::IZuboCameraProvider::ICameraLORCallback::writeToParcel(_aidl_in.get(), in_callback);
  if (_aidl_ret_status != STATUS_OK) goto _aidl_error;

  _aidl_ret_status = AIBinder_transact(
    asBinder().get(),
    (FIRST_CALL_TRANSACTION + 1 /*registerCallback*/),
    _aidl_in.getR(),
    _aidl_out.getR(),
    0
    #ifdef BINDER_STABILITY_SUPPORT
    | FLAG_PRIVATE_LOCAL
    #endif  // BINDER_STABILITY_SUPPORT
    );
  if (_aidl_ret_status == STATUS_UNKNOWN_TRANSACTION && IZuboCameraProvider::getDefaultImpl()) {
    // The fallback gets the original callback object, since the parcel has already been consumed.
    _aidl_status = IZuboCameraProvider::getDefaultImpl()->registerCallback(in_callback, _aidl_return);
    goto _aidl_status_return;
  }
  if (_aidl_ret_status != STATUS_OK) goto _aidl_error;

  _aidl_ret_status = AParcel_readStatusHeader(_aidl_out.get(), _aidl_status.getR());
  if (_aidl_ret_status != STATUS_OK) goto _aidl_error;

  if (!AStatus_isOk(_aidl_status.get())) goto _aidl_status_return;
  // Reads the provider's own result code. It is not inspected here, so a caller has to check it as
  // well as the returned status.
  _aidl_ret_status = AParcel_readInt32(_aidl_out.get(), _aidl_return);
  if (_aidl_ret_status != STATUS_OK) goto _aidl_error;

  _aidl_error:
  _aidl_status = ::ndk::ScopedAStatus(AStatus_fromStatus(_aidl_ret_status));
  _aidl_status_return:
  return _aidl_status;
}
::ndk::ScopedAStatus BpZuboCameraProvider::submitRequest(const ::aidl::vendor::zubo::hardware::zubocameraprovider::IZuboCameraProvider::DataIPC& in_request, ::aidl::vendor::zubo::hardware::zubocameraprovider::IZuboCameraProvider::DataIPC* out_reply) {
  binder_status_t _aidl_ret_status = STATUS_OK;
  ::ndk::ScopedAStatus _aidl_status;
  ::ndk::ScopedAParcel _aidl_in;
  ::ndk::ScopedAParcel _aidl_out;

  _aidl_ret_status = AIBinder_prepareTransaction(asBinder().get(), _aidl_in.getR());
  if (_aidl_ret_status != STATUS_OK) goto _aidl_error;

  // Flattens the whole message, descriptors included. in_request is const and stays owned by the
  // caller, who can use it again after the call.
  _aidl_ret_status = ::ndk::AParcel_writeParcelable(_aidl_in.get(), in_request);
  if (_aidl_ret_status != STATUS_OK) goto _aidl_error;

  _aidl_ret_status = AIBinder_transact(
    asBinder().get(),
    (FIRST_CALL_TRANSACTION + 2 /*submitRequest*/),
    _aidl_in.getR(),
    _aidl_out.getR(),
    0
    #ifdef BINDER_STABILITY_SUPPORT
    | FLAG_PRIVATE_LOCAL
    #endif  // BINDER_STABILITY_SUPPORT
    );
  // The fallback works directly on in_request and out_reply, with no parcel in between.
  if (_aidl_ret_status == STATUS_UNKNOWN_TRANSACTION && IZuboCameraProvider::getDefaultImpl()) {
    _aidl_status = IZuboCameraProvider::getDefaultImpl()->submitRequest(in_request, out_reply);
    goto _aidl_status_return;
  }
  if (_aidl_ret_status != STATUS_OK) goto _aidl_error;

  _aidl_ret_status = AParcel_readStatusHeader(_aidl_out.get(), _aidl_status.getR());
  if (_aidl_ret_status != STATUS_OK) goto _aidl_error;

  if (!AStatus_isOk(_aidl_status.get())) goto _aidl_status_return;
  // Only this step fills out_reply from the peer. If the returned status is not ok, its contents
  // should not be used.
  _aidl_ret_status = ::ndk::AParcel_readParcelable(_aidl_out.get(), out_reply);
  if (_aidl_ret_status != STATUS_OK) goto _aidl_error;

  _aidl_error:
  _aidl_status = ::ndk::ScopedAStatus(AStatus_fromStatus(_aidl_ret_status));
  _aidl_status_return:
  return _aidl_status;
}
::ndk::ScopedAStatus BpZuboCameraProvider::unregisterCallback(const std::shared_ptr<::aidl::vendor::zubo::hardware::zubocameraprovider::IZuboCameraProvider::ICameraLORCallback>& in_callback, int32_t* _aidl_return) {
  binder_status_t _aidl_ret_status = STATUS_OK;
  ::ndk::ScopedAStatus _aidl_status;
  ::ndk::ScopedAParcel _aidl_in;
  ::ndk::ScopedAParcel _aidl_out;

  _aidl_ret_status = AIBinder_prepareTransaction(asBinder().get(), _aidl_in.getR());
  if (_aidl_ret_status != STATUS_OK) goto _aidl_error;

  // Same sequence as registerCallback with the same argument and result types; the transaction
  // code and the fallback method are what differ.
  _aidl_ret_status = ::aidl::vendor::zubo::hardware::zubocameraprovider::IZuboCameraProvider::ICameraLORCallback::writeToParcel(_aidl_in.get(), in_callback);
  if (_aidl_ret_status != STATUS_OK) goto _aidl_error;

  _aidl_ret_status = AIBinder_transact(
    asBinder().get(),
    (FIRST_CALL_TRANSACTION + 3 /*unregisterCallback*/),
    _aidl_in.getR(),
    _aidl_out.getR(),
    0
    #ifdef BINDER_STABILITY_SUPPORT
    | FLAG_PRIVATE_LOCAL
    #endif  // BINDER_STABILITY_SUPPORT
    );
  if (_aidl_ret_status == STATUS_UNKNOWN_TRANSACTION && IZuboCameraProvider::getDefaultImpl()) {
    _aidl_status = IZuboCameraProvider::getDefaultImpl()->unregisterCallback(in_callback, _aidl_return);
    goto _aidl_status_return;
  }
  if (_aidl_ret_status != STATUS_OK) goto _aidl_error;

  _aidl_ret_status = AParcel_readStatusHeader(_aidl_out.get(), _aidl_status.getR());
  if (_aidl_ret_status != STATUS_OK) goto _aidl_error;

  // A service error skips the read below, leaving *_aidl_return as the caller had it.
  if (!AStatus_isOk(_aidl_status.get())) goto _aidl_status_return;
  _aidl_ret_status = AParcel_readInt32(_aidl_out.get(), _aidl_return);
  if (_aidl_ret_status != STATUS_OK) goto _aidl_error;

  _aidl_error:
  _aidl_status = ::ndk::ScopedAStatus(AStatus_fromStatus(_aidl_ret_status));
  _aidl_status_return:
  return _aidl_status;
}
::ndk::ScopedAStatus BpZuboCameraProvider::getInterfaceVersion(int32_t* _aidl_return) {
  binder_status_t _aidl_ret_status = STATUS_OK;
  // The cached value is used without contacting the peer, so this succeeds even if the peer has
  // since died. Two threads may both find -1 and transact; each then stores the answer of the same
  // peer.
  if (_aidl_cached_version != -1) {
    *_aidl_return = _aidl_cached_version;
    return ::ndk::ScopedAStatus::ok();
  }
  ::ndk::ScopedAStatus _aidl_status;
  ::ndk::ScopedAParcel _aidl_in;
  ::ndk::ScopedAParcel _aidl_out;

  _aidl_ret_status = AIBinder_prepareTransaction(asBinder().get(), _aidl_in.getR());
  if (_aidl_ret_status != STATUS_OK) goto _aidl_error;

  _aidl_ret_status = AIBinder_transact(
    asBinder().get(),
    (FIRST_CALL_TRANSACTION + 16777214 /*getInterfaceVersion*/),
    _aidl_in.getR(),
    _aidl_out.getR(),
    0
    #ifdef BINDER_STABILITY_SUPPORT
    | FLAG_PRIVATE_LOCAL
    #endif  // BINDER_STABILITY_SUPPORT
    );
  // This path skips the cache store, so a version given by the fallback is not mistaken for the
  // peer's and the peer is asked again next time.
  if (_aidl_ret_status == STATUS_UNKNOWN_TRANSACTION && IZuboCameraProvider::getDefaultImpl()) {
    _aidl_status = IZuboCameraProvider::getDefaultImpl()->getInterfaceVersion(_aidl_return);
    goto _aidl_status_return;
  }
  if (_aidl_ret_status != STATUS_OK) goto _aidl_error;

  _aidl_ret_status = AParcel_readStatusHeader(_aidl_out.get(), _aidl_status.getR());
  if (_aidl_ret_status != STATUS_OK) goto _aidl_error;

  if (!AStatus_isOk(_aidl_status.get())) goto _aidl_status_return;
  _aidl_ret_status = AParcel_readInt32(_aidl_out.get(), _aidl_return);
  if (_aidl_ret_status != STATUS_OK) goto _aidl_error;

  // Reached only after a complete successful read, since every failure jumps past it. A failed
  // first query can thus be retried.
  _aidl_cached_version = *_aidl_return;
  _aidl_error:
  _aidl_status = ::ndk::ScopedAStatus(AStatus_fromStatus(_aidl_ret_status));
  _aidl_status_return:
  return _aidl_status;
}
::ndk::ScopedAStatus BpZuboCameraProvider::getInterfaceHash(std::string* _aidl_return) {
  binder_status_t _aidl_ret_status = STATUS_OK;
  // Held until the method returns, including the transaction. Threads asking at the same time
  // wait, and after a successful first fetch they find the cached hash instead of sending their
  // own call.
  const std::lock_guard<std::mutex> lock(_aidl_cached_hash_mutex);
  // "-1" is the initial value of the field and means that no hash has been fetched.
  if (_aidl_cached_hash != "-1") {
    *_aidl_return = _aidl_cached_hash;
    return ::ndk::ScopedAStatus::ok();
  }
  ::ndk::ScopedAStatus _aidl_status;
  ::ndk::ScopedAParcel _aidl_in;
  ::ndk::ScopedAParcel _aidl_out;

  _aidl_ret_status = AIBinder_prepareTransaction(asBinder().get(), _aidl_in.getR());
  if (_aidl_ret_status != STATUS_OK) goto _aidl_error;

  _aidl_ret_status = AIBinder_transact(
    asBinder().get(),
    (FIRST_CALL_TRANSACTION + 16777213 /*getInterfaceHash*/),
    _aidl_in.getR(),
    _aidl_out.getR(),
    0
    #ifdef BINDER_STABILITY_SUPPORT
    | FLAG_PRIVATE_LOCAL
    #endif  // BINDER_STABILITY_SUPPORT
    );
  // As with the version, a fallback answer is returned but not cached.
  if (_aidl_ret_status == STATUS_UNKNOWN_TRANSACTION && IZuboCameraProvider::getDefaultImpl()) {
    _aidl_status = IZuboCameraProvider::getDefaultImpl()->getInterfaceHash(_aidl_return);
    goto _aidl_status_return;
  }
  if (_aidl_ret_status != STATUS_OK) goto _aidl_error;

  _aidl_ret_status = AParcel_readStatusHeader(_aidl_out.get(), _aidl_status.getR());
  if (_aidl_ret_status != STATUS_OK) goto _aidl_error;

  if (!AStatus_isOk(_aidl_status.get())) goto _aidl_status_return;
  _aidl_ret_status = ::ndk::AParcel_readString(_aidl_out.get(), _aidl_return);
  if (_aidl_ret_status != STATUS_OK) goto _aidl_error;

  // Stored while the lock is still held, and only when the string was read without error.
  _aidl_cached_hash = *_aidl_return;
  _aidl_error:
  _aidl_status = ::ndk::ScopedAStatus(AStatus_fromStatus(_aidl_ret_status));
  _aidl_status_return:
  return _aidl_status;
}
}  // namespace zubocameraprovider
}  // namespace hardware
}  // namespace zubo
}  // namespace vendor
}  // namespace aidl
