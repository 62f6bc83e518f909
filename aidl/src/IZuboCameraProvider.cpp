/*
 * This file is auto-generated.  DO NOT MODIFY.
 */
#include "aidl/vendor/zubo/hardware/zubocameraprovider/IZuboCameraProvider.h"

#include <cassert>

#include <android/binder_status.h>
#include <aidl/vendor/zubo/hardware/zubocameraprovider/BnZuboCameraProvider.h>
#include <aidl/vendor/zubo/hardware/zubocameraprovider/BpZuboCameraProvider.h>

namespace aidl {
namespace vendor {
namespace zubo {
namespace hardware {
namespace zubocameraprovider {
// Service side of the provider interface, together with the conversions between binders and
// interface objects. This dispatcher receives each incoming transaction, unpacks the arguments,
// calls the BnZuboCameraProvider implementation and writes the status followed by the result. It
// is registered once through defineClass, and createBinder ties each service object to that class.
// On the client side, fromBinder checks a binder against the same class and returns either the
// local object or a proxy.
static binder_status_t _aidl_vendor_zubo_hardware_zubocameraprovider_IZuboCameraProvider_onTransact(AIBinder* _aidl_binder, transaction_code_t _aidl_code, const AParcel* _aidl_in, AParcel* _aidl_out) {
  (void)_aidl_in;
  (void)_aidl_out;
  // Kept if no case matches, so an unknown code is reported to the caller, whose proxy can then
  // try its default implementation.
  binder_status_t _aidl_ret_status = STATUS_UNKNOWN_TRANSACTION;
  // The downcast relies on this handler being registered only for the class that
  // BnZuboCameraProvider::createBinder uses. The shared_ptr keeps the service object alive during
  // the call.
  std::shared_ptr<BnZuboCameraProvider> _aidl_impl = std::static_pointer_cast<BnZuboCameraProvider>(::ndk::ICInterface::asInterface(_aidl_binder));
  switch (_aidl_code) {
    case (FIRST_CALL_TRANSACTION + 0 /*getVersionString*/): {
      std::string _aidl_return;

      ::ndk::ScopedAStatus _aidl_status = _aidl_impl->getVersionString(&_aidl_return);
      // The status goes first because the proxy reads it before any value.
      _aidl_ret_status = AParcel_writeStatusHeader(_aidl_out, _aidl_status.get());
      if (_aidl_ret_status != STATUS_OK) break;

      // On a service error the reply ends after the header. The proxy stops at the same point, so
      // both sides agree on the layout.
      if (!AStatus_isOk(_aidl_status.get())) break;

      _aidl_ret_status = ::ndk::AParcel_writeString(_aidl_out, _aidl_return);
      if (_aidl_ret_status != STATUS_OK) break;

      break;
    }
    case (FIRST_CALL_TRANSACTION + 1 /*registerCallback*/): {
      std::shared_ptr<::aidl::vendor::zubo::hardware::zubocameraprovider::IZuboCameraProvider::ICameraLORCallback> in_callback;
      // Has no initial value, so an implementation that returns ok must have set it: it is then
      // written to the reply.
      int32_t _aidl_return;

      // If the arguments cannot be read, the implementation is not called and the error becomes
      // the result of the transaction itself, with no status header.
      _aidl_ret_status = ::aidl::vendor::zubo::hardware::zubocameraprovider::IZuboCameraProvider::ICameraLORCallback::readFromParcel(_aidl_in, &in_callback);
      if (_aidl_ret_status != STATUS_OK) break;

      ::ndk::ScopedAStatus _aidl_status = _aidl_impl->registerCallback(in_callback, &_aidl_return);
      _aidl_ret_status = AParcel_writeStatusHeader(_aidl_out, _aidl_status.get());
      if (_aidl_ret_status != STATUS_OK) break;

      if (!AStatus_isOk(_aidl_status.get())) break;

      _aidl_ret_status = AParcel_writeInt32(_aidl_out, _aidl_return);
      if (_aidl_ret_status != STATUS_OK) break;

      break;
    }
    case (FIRST_CALL_TRANSACTION + 2 /*submitRequest*/): {
      ::aidl::vendor::zubo::hardware::zubocameraprovider::IZuboCameraProvider::DataIPC in_request;
      ::aidl::vendor::zubo::hardware::zubocameraprovider::IZuboCameraProvider::DataIPC out_reply;

      // in_request lives only for this case block. An implementation that works on the message
      // later has to keep its own data and duplicate the descriptors it needs.
      _aidl_ret_status = ::ndk::AParcel_readParcelable(_aidl_in, &in_request);
      if (_aidl_ret_status != STATUS_OK) break;

      ::ndk::ScopedAStatus _aidl_status = _aidl_impl->submitRequest(in_request, &out_reply);
      _aidl_ret_status = AParcel_writeStatusHeader(_aidl_out, _aidl_status.get());
      if (_aidl_ret_status != STATUS_OK) break;

      if (!AStatus_isOk(_aidl_status.get())) break;

      // Fields the implementation did not set go out with their defaults, such as empty strings
      // and zero numbers.
      _aidl_ret_status = ::ndk::AParcel_writeParcelable(_aidl_out, out_reply);
      if (_aidl_ret_status != STATUS_OK) break;

      break;
    }
    case (FIRST_CALL_TRANSACTION + 3 /*unregisterCallback*/): {
      std::shared_ptr<::aidl::vendor::zubo::hardware::zubocameraprovider::IZuboCameraProvider::ICameraLORCallback> in_callback;
      int32_t _aidl_return;

      // Builds an interface object from the received binder. For a remote client this can be a
      // different proxy object from the one seen at registration, so comparing callbacks means
      // comparing their binders, not these pointers.
      _aidl_ret_status = ::aidl::vendor::zubo::hardware::zubocameraprovider::IZuboCameraProvider::ICameraLORCallback::readFromParcel(_aidl_in, &in_callback);
      if (_aidl_ret_status != STATUS_OK) break;

      ::ndk::ScopedAStatus _aidl_status = _aidl_impl->unregisterCallback(in_callback, &_aidl_return);
      _aidl_ret_status = AParcel_writeStatusHeader(_aidl_out, _aidl_status.get());
      if (_aidl_ret_status != STATUS_OK) break;

      if (!AStatus_isOk(_aidl_status.get())) break;

      _aidl_ret_status = AParcel_writeInt32(_aidl_out, _aidl_return);
      if (_aidl_ret_status != STATUS_OK) break;

      break;
    }
    // The two meta calls are answered by the final methods of BnZuboCameraProvider, so a service
    // author does not implement them.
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

// Created during static initialization. The descriptor it needs is set from a string literal,
// which happens before such dynamic initialization, so its later position in the source does not
// matter.
static AIBinder_Class* _g_aidl_vendor_zubo_hardware_zubocameraprovider_IZuboCameraProvider_clazz = ::ndk::ICInterface::defineClass(IZuboCameraProvider::descriptor, _aidl_vendor_zubo_hardware_zubocameraprovider_IZuboCameraProvider_onTransact);

// Source for BnZuboCameraProvider
BnZuboCameraProvider::BnZuboCameraProvider() {}
BnZuboCameraProvider::~BnZuboCameraProvider() {}
::ndk::SpAIBinder BnZuboCameraProvider::createBinder() {
  // Passing this makes the service object the user data of the new binder, where asInterface finds
  // it. The object has to be created with SharedRefBase::make, because the binder takes a shared
  // reference to it.
  AIBinder* binder = AIBinder_new(_g_aidl_vendor_zubo_hardware_zubocameraprovider_IZuboCameraProvider_clazz, static_cast<void*>(this));
  #ifdef BINDER_STABILITY_SUPPORT
  // Has to be done before the binder is sent to another process, as stability cannot be changed
  // after that.
  AIBinder_markVintfStability(binder);
  #endif  // BINDER_STABILITY_SUPPORT
  // Adopts the reference that AIBinder_new returned, so no extra release is needed.
  return ::ndk::SpAIBinder(binder);
}
::ndk::ScopedAStatus BnZuboCameraProvider::getInterfaceVersion(int32_t* _aidl_return) {
  *_aidl_return = IZuboCameraProvider::version;
  // Reports the version compiled into the service, here 1. A client built from another version
  // learns from it which methods it can expect.
  return ::ndk::ScopedAStatus(AStatus_newOk());
}
::ndk::ScopedAStatus BnZuboCameraProvider::getInterfaceHash(std::string* _aidl_return) {
  *_aidl_return = IZuboCameraProvider::hash;
  return ::ndk::ScopedAStatus(AStatus_newOk());
}
// Source for IZuboCameraProvider
const char* IZuboCameraProvider::descriptor = "vendor.zubo.hardware.zubocameraprovider.IZuboCameraProvider";
IZuboCameraProvider::IZuboCameraProvider() {}
IZuboCameraProvider::~IZuboCameraProvider() {}


// Entry point for clients: associates the binder with this interface, then picks the local object
// or a proxy.
std::shared_ptr<IZuboCameraProvider> IZuboCameraProvider::fromBinder(const ::ndk::SpAIBinder& binder) {
  // Fails if the binder belongs to a different interface, for instance one with another
  // descriptor. Callers must check for null before use.
  if (!AIBinder_associateClass(binder.get(), _g_aidl_vendor_zubo_hardware_zubocameraprovider_IZuboCameraProvider_clazz)) { return nullptr; }
  std::shared_ptr<::ndk::ICInterface> interface = ::ndk::ICInterface::asInterface(binder.get());
  // Set only when the service object lives in this process. Calls then go straight to it, without
  // parcels or a transaction.
  if (interface) {
    return std::static_pointer_cast<IZuboCameraProvider>(interface);
  }
  // Every call for a remote binder makes a new proxy with empty caches, so keep the returned
  // pointer instead of converting the same binder repeatedly.
  return ::ndk::SharedRefBase::make<BpZuboCameraProvider>(binder);
}

binder_status_t IZuboCameraProvider::writeToParcel(AParcel* parcel, const std::shared_ptr<IZuboCameraProvider>& instance) {
  // A null instance is sent as a null binder, so the receiver can tell that no object was given.
  return AParcel_writeStrongBinder(parcel, instance ? instance->asBinder().get() : nullptr);
}
binder_status_t IZuboCameraProvider::readFromParcel(const AParcel* parcel, std::shared_ptr<IZuboCameraProvider>* instance) {
  ::ndk::SpAIBinder binder;
  binder_status_t status = AParcel_readStrongBinder(parcel, binder.getR());
  if (status != STATUS_OK) return status;
  *instance = IZuboCameraProvider::fromBinder(binder);
  // STATUS_OK only says that a binder was read. *instance is still null if fromBinder refused it,
  // so both need checking.
  return STATUS_OK;
}
// Returns true if impl was installed. The assert acts only in builds without NDEBUG; there, a call
// made while a default is set aborts the process, even if impl is null.
bool IZuboCameraProvider::setDefaultImpl(const std::shared_ptr<IZuboCameraProvider>& impl) {
  // Only one user of this interface can use this function
  // at a time. This is a heuristic to detect if two different
  // users in the same process use this function.
  assert(!IZuboCameraProvider::default_impl);
  if (impl) {
    IZuboCameraProvider::default_impl = impl;
    return true;
  }
  // A null impl leaves the current default in place, so this function cannot be used to clear it.
  return false;
}
const std::shared_ptr<IZuboCameraProvider>& IZuboCameraProvider::getDefaultImpl() {
  // Returns a reference to the static pointer itself, which is null until setDefaultImpl succeeds.
  // The proxies test it before calling through it.
  return IZuboCameraProvider::default_impl;
}
std::shared_ptr<IZuboCameraProvider> IZuboCameraProvider::default_impl = nullptr;
::ndk::ScopedAStatus IZuboCameraProviderDefault::getVersionString(std::string* /*_aidl_return*/) {
  ::ndk::ScopedAStatus _aidl_status;
  // The same code a peer gives for a method it lacks, so a fallback that does not override this
  // call yields the result the caller would get with no fallback at all.
  _aidl_status = ::ndk::ScopedAStatus(AStatus_fromStatus(STATUS_UNKNOWN_TRANSACTION));
  return _aidl_status;
}
::ndk::ScopedAStatus IZuboCameraProviderDefault::registerCallback(const std::shared_ptr<::aidl::vendor::zubo::hardware::zubocameraprovider::IZuboCameraProvider::ICameraLORCallback>& /*in_callback*/, int32_t* /*_aidl_return*/) {
  ::ndk::ScopedAStatus _aidl_status;
  _aidl_status = ::ndk::ScopedAStatus(AStatus_fromStatus(STATUS_UNKNOWN_TRANSACTION));
  return _aidl_status;
}
::ndk::ScopedAStatus IZuboCameraProviderDefault::submitRequest(const ::aidl::vendor::zubo::hardware::zubocameraprovider::IZuboCameraProvider::DataIPC& /*in_request*/, ::aidl::vendor::zubo::hardware::zubocameraprovider::IZuboCameraProvider::DataIPC* /*out_reply*/) {
  ::ndk::ScopedAStatus _aidl_status;
  _aidl_status = ::ndk::ScopedAStatus(AStatus_fromStatus(STATUS_UNKNOWN_TRANSACTION));
  return _aidl_status;
}
::ndk::ScopedAStatus IZuboCameraProviderDefault::unregisterCallback(const std::shared_ptr<::aidl::vendor::zubo::hardware::zubocameraprovider::IZuboCameraProvider::ICameraLORCallback>& /*in_callback*/, int32_t* /*_aidl_return*/) {
  ::ndk::ScopedAStatus _aidl_status;
  _aidl_status = ::ndk::ScopedAStatus(AStatus_fromStatus(STATUS_UNKNOWN_TRANSACTION));
  return _aidl_status;
}
::ndk::ScopedAStatus IZuboCameraProviderDefault::getInterfaceVersion(int32_t* _aidl_return) {
  *_aidl_return = 0;
  // Succeeds, unlike the four operations above. The 0 lies below the interface's version 1, so a
  // caller can tell that the answer came from the fallback and not from a service.
  return ::ndk::ScopedAStatus(AStatus_newOk());
}
::ndk::ScopedAStatus IZuboCameraProviderDefault::getInterfaceHash(std::string* _aidl_return) {
  *_aidl_return = "";
  return ::ndk::ScopedAStatus(AStatus_newOk());
}
::ndk::SpAIBinder IZuboCameraProviderDefault::asBinder() {
  // There is no binder behind the fallback, so passing it to writeToParcel sends a null binder.
  return ::ndk::SpAIBinder();
}
bool IZuboCameraProviderDefault::isRemote() {
  // The fallback runs in the caller's process.
  return false;
}
}  // namespace zubocameraprovider
}  // namespace hardware
}  // namespace zubo
}  // namespace vendor
}  // namespace aidl
