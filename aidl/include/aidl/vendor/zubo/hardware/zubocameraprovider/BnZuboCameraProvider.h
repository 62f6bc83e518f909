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
class BnZuboCameraProvider : public ::ndk::BnCInterface<IZuboCameraProvider> {
public:
  BnZuboCameraProvider();
  virtual ~BnZuboCameraProvider();
  ::ndk::ScopedAStatus getInterfaceVersion(int32_t* _aidl_return) final;
  ::ndk::ScopedAStatus getInterfaceHash(std::string* _aidl_return) final;
protected:
  ::ndk::SpAIBinder createBinder() override;
private:
};
}  // namespace zubocameraprovider
}  // namespace hardware
}  // namespace zubo
}  // namespace vendor
}  // namespace aidl
