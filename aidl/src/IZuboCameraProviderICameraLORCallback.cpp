/*
 * This file is auto-generated.  DO NOT MODIFY.
 * (IZuboCameraProvider.ICameraLORCallback: split out of IZuboCameraProvider.cpp to keep files
 * small.)
 */
#include "aidl/vendor/zubo/hardware/zubocameraprovider/IZuboCameraProvider.h"

#include <cassert>

#include <android/binder_status.h>

namespace aidl {
namespace vendor {
namespace zubo {
namespace hardware {
namespace zubocameraprovider {
// Server side of a call: picks the method from the transaction code, unpacks its arguments, runs
// it on the local object and packs the answer. Two kinds of failure stay apart. The returned
// binder_status_t covers the transport and the parcels, while the method's own status travels
// inside the reply.
static binder_status_t _aidl_vendor_zubo_hardware_zubocameraprovider_IZuboCameraProvider_ICameraLORCallback_onTransact(AIBinder* _aidl_binder, transaction_code_t _aidl_code, const AParcel* _aidl_in, AParcel* _aidl_out) {
  (void)_aidl_in;
  (void)_aidl_out;
  // Stays the result when no case matches. A proxy that gets it back turns to its default
  // implementation, if one is set.
  binder_status_t _aidl_ret_status = STATUS_UNKNOWN_TRANSACTION;
  // The downcast relies on createBinder, which makes this class's binders for BnCameraLORCallback
  // objects. The shared_ptr also keeps the object alive while the call runs.
  std::shared_ptr<IZuboCameraProvider::BnCameraLORCallback> _aidl_impl = std::static_pointer_cast<IZuboCameraProvider::BnCameraLORCallback>(::ndk::ICInterface::asInterface(_aidl_binder));
  switch (_aidl_code) {
    // The offset is part of the wire contract and must equal the one
    // BpCameraLORCallback::onLORCallback sends.
    case (FIRST_CALL_TRANSACTION + 0 /*onLORCallback*/): {
      ::aidl::vendor::zubo::hardware::zubocameraprovider::IZuboCameraProvider::DataIPC in_request;
      ::aidl::vendor::zubo::hardware::zubocameraprovider::IZuboCameraProvider::DataIPC out_reply;

      // A request that cannot be unpacked ends here, before the implementation runs and before
      // anything is written to the reply.
      _aidl_ret_status = ::ndk::AParcel_readParcelable(_aidl_in, &in_request);
      if (_aidl_ret_status != STATUS_OK) break;

      ::ndk::ScopedAStatus _aidl_status = _aidl_impl->onLORCallback(in_request, &out_reply);
      // The header precedes the result because the proxy reads it first to learn whether a result
      // follows.
      _aidl_ret_status = AParcel_writeStatusHeader(_aidl_out, _aidl_status.get());
      if (_aidl_ret_status != STATUS_OK) break;

      // When the method fails, the reply holds the header alone. _aidl_ret_status is still
      // STATUS_OK at this point, so the transaction succeeds and the caller finds the error in the
      // header.
      if (!AStatus_isOk(_aidl_status.get())) break;

      _aidl_ret_status = ::ndk::AParcel_writeParcelable(_aidl_out, out_reply);
      if (_aidl_ret_status != STATUS_OK) break;

      break;
    }
    // FIRST_CALL_TRANSACTION is 1, so this code is 16777215, the last one binder allows for user
    // calls. The two metadata calls sit at the top of the range, clear of methods numbered upwards
    // from 0.
    case (FIRST_CALL_TRANSACTION + 16777214 /*getInterfaceVersion*/): {
      int32_t _aidl_return;

      ::ndk::ScopedAStatus _aidl_status = _aidl_impl->getInterfaceVersion(&_aidl_return);
      _aidl_ret_status = AParcel_writeStatusHeader(_aidl_out, _aidl_status.get());
      if (_aidl_ret_status != STATUS_OK) break;

      if (!AStatus_isOk(_aidl_status.get())) break;

      _aidl_ret_status = AParcel_writeInt32(_aidl_out, _aidl_return);
      if (_aidl_ret_status != STATUS_OK) break;

      break;
    }
    case (FIRST_CALL_TRANSACTION + 16777213 /*getInterfaceHash*/): {
      std::string _aidl_return;

      ::ndk::ScopedAStatus _aidl_status = _aidl_impl->getInterfaceHash(&_aidl_return);
      _aidl_ret_status = AParcel_writeStatusHeader(_aidl_out, _aidl_status.get());
      if (_aidl_ret_status != STATUS_OK) break;

      if (!AStatus_isOk(_aidl_status.get())) break;

      _aidl_ret_status = ::ndk::AParcel_writeString(_aidl_out, _aidl_return);
      if (_aidl_ret_status != STATUS_OK) break;

      break;
    }
  }
  return _aidl_ret_status;
}

// Defined once, during static initialisation, and shared by createBinder and fromBinder, so both
// sides name the same class. The descriptor is defined further down, but it is a
// constant-initialised pointer and is therefore set before this initialiser runs.
static AIBinder_Class* _g_aidl_vendor_zubo_hardware_zubocameraprovider_IZuboCameraProvider_ICameraLORCallback_clazz = ::ndk::ICInterface::defineClass(IZuboCameraProvider::ICameraLORCallback::descriptor, _aidl_vendor_zubo_hardware_zubocameraprovider_IZuboCameraProvider_ICameraLORCallback_onTransact);

IZuboCameraProvider::BpCameraLORCallback::BpCameraLORCallback(const ::ndk::SpAIBinder& binder) : BpCInterface(binder) {}
IZuboCameraProvider::BpCameraLORCallback::~BpCameraLORCallback() {}

::ndk::ScopedAStatus IZuboCameraProvider::BpCameraLORCallback::onLORCallback(const ::aidl::vendor::zubo::hardware::zubocameraprovider::IZuboCameraProvider::DataIPC& in_request, ::aidl::vendor::zubo::hardware::zubocameraprovider::IZuboCameraProvider::DataIPC* out_reply) {
  // The status and parcel objects are declared ahead of the first goto, because C++ does not allow
  // a jump forward past the initialisation of a local.
  binder_status_t _aidl_ret_status = STATUS_OK;
  ::ndk::ScopedAStatus _aidl_status;
  ::ndk::ScopedAParcel _aidl_in;
  ::ndk::ScopedAParcel _aidl_out;

  // Allocates the request parcel. The binder must already have its class associated, which
  // fromBinder does before it builds a proxy.
  _aidl_ret_status = AIBinder_prepareTransaction(asBinder().get(), _aidl_in.getR());
  if (_aidl_ret_status != STATUS_OK) goto _aidl_error;

  _aidl_ret_status = ::ndk::AParcel_writeParcelable(_aidl_in.get(), in_request);
  if (_aidl_ret_status != STATUS_OK) goto _aidl_error;

  // No oneway flag is passed, so the calling thread blocks until the reply arrives. The call takes
  // over the request parcel and stores the reply in _aidl_out.
  _aidl_ret_status = AIBinder_transact(
    asBinder().get(),
    (FIRST_CALL_TRANSACTION + 0 /*onLORCallback*/),
    _aidl_in.getR(),
    _aidl_out.getR(),
    0
    #ifdef BINDER_STABILITY_SUPPORT
    | FLAG_PRIVATE_LOCAL
    #endif  // BINDER_STABILITY_SUPPORT
    );
  // The remote side does not know this code, so a default implementation, if set, answers in this
  // process. The jump goes past _aidl_error, which would replace its status with the
  // unknown-transaction error.
  if (_aidl_ret_status == STATUS_UNKNOWN_TRANSACTION && ICameraLORCallback::getDefaultImpl()) {
    _aidl_status = ICameraLORCallback::getDefaultImpl()->onLORCallback(in_request, out_reply);
    goto _aidl_status_return;
  }
  if (_aidl_ret_status != STATUS_OK) goto _aidl_error;

  // From here _aidl_status holds what the remote method reported, while _aidl_ret_status only
  // tells whether the reply could be read.
  _aidl_ret_status = AParcel_readStatusHeader(_aidl_out.get(), _aidl_status.getR());
  if (_aidl_ret_status != STATUS_OK) goto _aidl_error;

  // A failed remote call has no result to read; its status is handed to the caller unchanged and
  // out_reply is not written here.
  if (!AStatus_isOk(_aidl_status.get())) goto _aidl_status_return;
  _aidl_ret_status = ::ndk::AParcel_readParcelable(_aidl_out.get(), out_reply);
  if (_aidl_ret_status != STATUS_OK) goto _aidl_error;

  // Success falls through to this label as well: STATUS_OK converts to an ok status, so one line
  // serves both outcomes.
  _aidl_error:
  _aidl_status = ::ndk::ScopedAStatus(AStatus_fromStatus(_aidl_ret_status));
  _aidl_status_return:
  return _aidl_status;
}
::ndk::ScopedAStatus IZuboCameraProvider::BpCameraLORCallback::getInterfaceVersion(int32_t* _aidl_return) {
  binder_status_t _aidl_ret_status = STATUS_OK;
  // -1 means the version has not been fetched yet. Any other value answers without a transaction.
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
  // An answer from the default implementation skips the assignment to the cache, so the next call
  // asks the remote side again.
  if (_aidl_ret_status == STATUS_UNKNOWN_TRANSACTION && ICameraLORCallback::getDefaultImpl()) {
    _aidl_status = ICameraLORCallback::getDefaultImpl()->getInterfaceVersion(_aidl_return);
    goto _aidl_status_return;
  }
  if (_aidl_ret_status != STATUS_OK) goto _aidl_error;

  _aidl_ret_status = AParcel_readStatusHeader(_aidl_out.get(), _aidl_status.getR());
  if (_aidl_ret_status != STATUS_OK) goto _aidl_error;

  if (!AStatus_isOk(_aidl_status.get())) goto _aidl_status_return;
  _aidl_ret_status = AParcel_readInt32(_aidl_out.get(), _aidl_return);
  if (_aidl_ret_status != STATUS_OK) goto _aidl_error;

  // Reached only after the version was read successfully, so a failed call leaves -1 in place and
  // can be retried.
  _aidl_cached_version = *_aidl_return;
  _aidl_error:
  _aidl_status = ::ndk::ScopedAStatus(AStatus_fromStatus(_aidl_ret_status));
  _aidl_status_return:
  return _aidl_status;
}
::ndk::ScopedAStatus IZuboCameraProvider::BpCameraLORCallback::getInterfaceHash(std::string* _aidl_return) {
  binder_status_t _aidl_ret_status = STATUS_OK;
  // Held for the whole call, the transaction included. Threads that arrive during the first fetch
  // wait and then take the cached string, and none can read it while it is being assigned.
  const std::lock_guard<std::mutex> lock(_aidl_cached_hash_mutex);
  // The text "-1" marks a hash that has not been fetched, as the number does for the version.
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
  if (_aidl_ret_status == STATUS_UNKNOWN_TRANSACTION && ICameraLORCallback::getDefaultImpl()) {
    _aidl_status = ICameraLORCallback::getDefaultImpl()->getInterfaceHash(_aidl_return);
    goto _aidl_status_return;
  }
  if (_aidl_ret_status != STATUS_OK) goto _aidl_error;

  _aidl_ret_status = AParcel_readStatusHeader(_aidl_out.get(), _aidl_status.getR());
  if (_aidl_ret_status != STATUS_OK) goto _aidl_error;

  if (!AStatus_isOk(_aidl_status.get())) goto _aidl_status_return;
  _aidl_ret_status = ::ndk::AParcel_readString(_aidl_out.get(), _aidl_return);
  if (_aidl_ret_status != STATUS_OK) goto _aidl_error;

  // Stored only after a complete reply; each error path and the default implementation jump past
  // it.
  _aidl_cached_hash = *_aidl_return;
  _aidl_error:
  _aidl_status = ::ndk::ScopedAStatus(AStatus_fromStatus(_aidl_ret_status));
  _aidl_status_return:
  return _aidl_status;
}
// Source for BnCameraLORCallback
IZuboCameraProvider::BnCameraLORCallback::BnCameraLORCallback() {}
IZuboCameraProvider::BnCameraLORCallback::~BnCameraLORCallback() {}
::ndk::SpAIBinder IZuboCameraProvider::BnCameraLORCallback::createBinder() {
  // The object's own address goes to the class's creation callback, which ties the binder to it so
  // that asInterface can find the implementation again.
  AIBinder* binder = AIBinder_new(_g_aidl_vendor_zubo_hardware_zubocameraprovider_IZuboCameraProvider_ICameraLORCallback_clazz, static_cast<void*>(this));
  #ifdef BINDER_STABILITY_SUPPORT
  // Has to happen before the binder is handed to another process, hence directly after its
  // creation.
  AIBinder_markVintfStability(binder);
  #endif  // BINDER_STABILITY_SUPPORT
  // SpAIBinder adopts the reference AIBinder_new returned, so no separate release is needed.
  return ::ndk::SpAIBinder(binder);
}
::ndk::ScopedAStatus IZuboCameraProvider::BnCameraLORCallback::getInterfaceVersion(int32_t* _aidl_return) {
  *_aidl_return = ICameraLORCallback::version;
  return ::ndk::ScopedAStatus(AStatus_newOk());
}
::ndk::ScopedAStatus IZuboCameraProvider::BnCameraLORCallback::getInterfaceHash(std::string* _aidl_return) {
  *_aidl_return = ICameraLORCallback::hash;
  return ::ndk::ScopedAStatus(AStatus_newOk());
}
// Source for ICameraLORCallback
const char* IZuboCameraProvider::ICameraLORCallback::descriptor = "vendor.zubo.hardware.zubocameraprovider.IZuboCameraProvider.ICameraLORCallback";
IZuboCameraProvider::ICameraLORCallback::ICameraLORCallback() {}
IZuboCameraProvider::ICameraLORCallback::~ICameraLORCallback() {}


// Ends in one of three ways: null for an unsuitable binder, the implementation itself if it lives
// in this process, or a new proxy for a remote one.
std::shared_ptr<IZuboCameraProvider::ICameraLORCallback> IZuboCameraProvider::ICameraLORCallback::fromBinder(const ::ndk::SpAIBinder& binder) {
  // Fails for a null binder and for one whose interface descriptor differs from this class's. For
  // a remote binder the association is also what lets the proxy prepare transactions later.
  if (!AIBinder_associateClass(binder.get(), _g_aidl_vendor_zubo_hardware_zubocameraprovider_IZuboCameraProvider_ICameraLORCallback_clazz)) { return nullptr; }
  std::shared_ptr<::ndk::ICInterface> interface = ::ndk::ICInterface::asInterface(binder.get());
  if (interface) {
    // Calls on a local object are plain virtual calls, with no parcel and no thread switch.
    return std::static_pointer_cast<ICameraLORCallback>(interface);
  }
  return ::ndk::SharedRefBase::make<IZuboCameraProvider::BpCameraLORCallback>(binder);
}

binder_status_t IZuboCameraProvider::ICameraLORCallback::writeToParcel(AParcel* parcel, const std::shared_ptr<ICameraLORCallback>& instance) {
  // A null instance is written as a null binder, so the reader gets null back rather than an
  // error.
  return AParcel_writeStrongBinder(parcel, instance ? instance->asBinder().get() : nullptr);
}
// STATUS_OK does not promise a usable object: a null binder, or one of another interface, makes
// fromBinder return null and the status is still STATUS_OK. If the parcel read itself fails,
// *instance is left as it was.
binder_status_t IZuboCameraProvider::ICameraLORCallback::readFromParcel(const AParcel* parcel, std::shared_ptr<ICameraLORCallback>* instance) {
  ::ndk::SpAIBinder binder;
  binder_status_t status = AParcel_readStrongBinder(parcel, binder.getR());
  if (status != STATUS_OK) return status;
  *instance = IZuboCameraProvider::ICameraLORCallback::fromBinder(binder);
  return STATUS_OK;
}
// Installs the object that proxies in this process fall back to when the remote side does not know
// a call. Passing null returns false and stores nothing, so it cannot be used to clear an earlier
// one.
bool IZuboCameraProvider::ICameraLORCallback::setDefaultImpl(const std::shared_ptr<ICameraLORCallback>& impl) {
  // Only one user of this interface can use this function
  // at a time. This is a heuristic to detect if two different
  // users in the same process use this function.
  assert(!ICameraLORCallback::default_impl);
  if (impl) {
    ICameraLORCallback::default_impl = impl;
    return true;
  }
  return false;
}
// Null until setDefaultImpl has stored something, which is why the proxies test it before use.
const std::shared_ptr<IZuboCameraProvider::ICameraLORCallback>& IZuboCameraProvider::ICameraLORCallback::getDefaultImpl() {
  return ICameraLORCallback::default_impl;
}
std::shared_ptr<IZuboCameraProvider::ICameraLORCallback> IZuboCameraProvider::ICameraLORCallback::default_impl = nullptr;
::ndk::ScopedAStatus IZuboCameraProvider::ICameraLORCallbackDefault::onLORCallback(const ::aidl::vendor::zubo::hardware::zubocameraprovider::IZuboCameraProvider::DataIPC& /*in_request*/, ::aidl::vendor::zubo::hardware::zubocameraprovider::IZuboCameraProvider::DataIPC* /*out_reply*/) {
  ::ndk::ScopedAStatus _aidl_status;
  // A default implementation derived from this class overrides just the calls it can answer; the
  // others report the same error the remote side would have given.
  _aidl_status = ::ndk::ScopedAStatus(AStatus_fromStatus(STATUS_UNKNOWN_TRANSACTION));
  return _aidl_status;
}
::ndk::ScopedAStatus IZuboCameraProvider::ICameraLORCallbackDefault::getInterfaceVersion(int32_t* _aidl_return) {
  *_aidl_return = 0;
  return ::ndk::ScopedAStatus(AStatus_newOk());
}
::ndk::ScopedAStatus IZuboCameraProvider::ICameraLORCallbackDefault::getInterfaceHash(std::string* _aidl_return) {
  *_aidl_return = "";
  return ::ndk::ScopedAStatus(AStatus_newOk());
}
::ndk::SpAIBinder IZuboCameraProvider::ICameraLORCallbackDefault::asBinder() {
  // There is no binder behind this object, so writeToParcel given such an instance writes a null
  // binder.
  return ::ndk::SpAIBinder();
}
bool IZuboCameraProvider::ICameraLORCallbackDefault::isRemote() {
  return false;
}
}  // namespace zubocameraprovider
}  // namespace hardware
}  // namespace zubo
}  // namespace vendor
}  // namespace aidl
