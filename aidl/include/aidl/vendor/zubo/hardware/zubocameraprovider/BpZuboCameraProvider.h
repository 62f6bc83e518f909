/*
 * This file is auto-generated.  DO NOT MODIFY.
 */
#pragma once

#include "aidl/vendor/zubo/hardware/zubocameraprovider/IZuboCameraProvider.h"

#include <android/binder_ibinder.h>

namespace aidl {
namespace vendor {
namespace zubo {
namespace hardware {
namespace zubocameraprovider {
// Client proxy for the camera provider: each call is packed into a parcel, sent through the
// wrapped binder, and its reply unpacked. IZuboCameraProvider::fromBinder creates it when the
// binder has no local object in this process. The peer's version and hash are kept after the first
// successful fetch, so later queries skip the transaction.
class BpZuboCameraProvider : public ::ndk::BpCInterface<IZuboCameraProvider> {
public:
  explicit BpZuboCameraProvider(const ::ndk::SpAIBinder& binder);
  virtual ~BpZuboCameraProvider();

  ::ndk::ScopedAStatus getVersionString(std::string* _aidl_return) override;
  ::ndk::ScopedAStatus registerCallback(const std::shared_ptr<::aidl::vendor::zubo::hardware::zubocameraprovider::IZuboCameraProvider::ICameraLORCallback>& in_callback, int32_t* _aidl_return) override;
  ::ndk::ScopedAStatus submitRequest(const ::aidl::vendor::zubo::hardware::zubocameraprovider::IZuboCameraProvider::DataIPC& in_request, ::aidl::vendor::zubo::hardware::zubocameraprovider::IZuboCameraProvider::DataIPC* out_reply) override;
  ::ndk::ScopedAStatus unregisterCallback(const std::shared_ptr<::aidl::vendor::zubo::hardware::zubocameraprovider::IZuboCameraProvider::ICameraLORCallback>& in_callback, int32_t* _aidl_return) override;
  ::ndk::ScopedAStatus getInterfaceVersion(int32_t* _aidl_return) override;
  ::ndk::ScopedAStatus getInterfaceHash(std::string* _aidl_return) override;
  // -1 means not fetched yet. It is atomic, so no lock is needed to read or store it.
  std::atomic<int32_t> _aidl_cached_version{-1};
  std::string _aidl_cached_hash = "-1";
  // Guards _aidl_cached_hash, because a string cannot be read while another thread assigns it.
  std::mutex _aidl_cached_hash_mutex;
};
}  // namespace zubocameraprovider
}  // namespace hardware
}  // namespace zubo
}  // namespace vendor
}  // namespace aidl
