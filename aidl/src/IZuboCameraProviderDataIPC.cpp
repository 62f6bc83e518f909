/*
 * This file is auto-generated.  DO NOT MODIFY.
 * (IZuboCameraProvider.DataIPC: split out of IZuboCameraProvider.cpp to keep files small.)
 */
#include "aidl/vendor/zubo/hardware/zubocameraprovider/IZuboCameraProvider.h"

#include <cstdint>

namespace aidl {
namespace vendor {
namespace zubo {
namespace hardware {
namespace zubocameraprovider {
const char* IZuboCameraProvider::DataIPC::descriptor = "vendor.zubo.hardware.zubocameraprovider.IZuboCameraProvider.DataIPC";

// Fields are read in the order writeToParcel writes them, from module to result. The parcel
// carries no field names or tags, so position alone ties a value to its member, and any change of
// order here needs the same change there. An error returns at once, leaving the members already
// read with their new values.
binder_status_t IZuboCameraProvider::DataIPC::readFromParcel(const AParcel* _aidl_parcel) {
  binder_status_t _aidl_ret_status = STATUS_OK;
  // Taken before the size is read, because the size counts its own four bytes; each bound and seek
  // below is relative to this position.
  int32_t _aidl_start_pos = AParcel_getDataPosition(_aidl_parcel);
  int32_t _aidl_parcelable_size = 0;
  _aidl_ret_status = AParcel_readInt32(_aidl_parcel, &_aidl_parcelable_size);
  if (_aidl_ret_status != STATUS_OK) return _aidl_ret_status;

  // The int32 holding the size is part of the size, so 4 is the smallest legal value and means
  // that no fields follow. Zero and negative sizes are refused here too.
  if (_aidl_parcelable_size < 4) return STATUS_BAD_VALUE;
  // Keeps start plus size within int32_t, since signed overflow in the additions below would be
  // undefined. With a start of 100, the largest size let through is 2147483547.
  if (_aidl_start_pos > INT32_MAX - _aidl_parcelable_size) return STATUS_BAD_VALUE;
  // This test is repeated before each field. Once the bytes consumed reach the declared size, the
  // writer sent no more fields, and the remaining members keep the values they had before the
  // call. With start 100 and size 4 the position is already 104, so no field is read.
  if (AParcel_getDataPosition(_aidl_parcel) - _aidl_start_pos >= _aidl_parcelable_size) {
    // Seeking to the declared end leaves the parcel at the next item, whatever position the last
    // field read reached.
    return AParcel_setDataPosition(_aidl_parcel, _aidl_start_pos + _aidl_parcelable_size);
  }
  _aidl_ret_status = ::ndk::AParcel_readString(_aidl_parcel, &module);
  if (_aidl_ret_status != STATUS_OK) return _aidl_ret_status;

  if (AParcel_getDataPosition(_aidl_parcel) - _aidl_start_pos >= _aidl_parcelable_size) {
    return AParcel_setDataPosition(_aidl_parcel, _aidl_start_pos + _aidl_parcelable_size);
  }
  _aidl_ret_status = ::ndk::AParcel_readString(_aidl_parcel, &sender);
  if (_aidl_ret_status != STATUS_OK) return _aidl_ret_status;

  if (AParcel_getDataPosition(_aidl_parcel) - _aidl_start_pos >= _aidl_parcelable_size) {
    return AParcel_setDataPosition(_aidl_parcel, _aidl_start_pos + _aidl_parcelable_size);
  }
  _aidl_ret_status = AParcel_readInt32(_aidl_parcel, &sequence);
  if (_aidl_ret_status != STATUS_OK) return _aidl_ret_status;

  if (AParcel_getDataPosition(_aidl_parcel) - _aidl_start_pos >= _aidl_parcelable_size) {
    return AParcel_setDataPosition(_aidl_parcel, _aidl_start_pos + _aidl_parcelable_size);
  }
  _aidl_ret_status = ::ndk::AParcel_readString(_aidl_parcel, &command);
  if (_aidl_ret_status != STATUS_OK) return _aidl_ret_status;

  if (AParcel_getDataPosition(_aidl_parcel) - _aidl_start_pos >= _aidl_parcelable_size) {
    return AParcel_setDataPosition(_aidl_parcel, _aidl_start_pos + _aidl_parcelable_size);
  }
  _aidl_ret_status = ::ndk::AParcel_readVector(_aidl_parcel, &payload);
  if (_aidl_ret_status != STATUS_OK) return _aidl_ret_status;

  if (AParcel_getDataPosition(_aidl_parcel) - _aidl_start_pos >= _aidl_parcelable_size) {
    return AParcel_setDataPosition(_aidl_parcel, _aidl_start_pos + _aidl_parcelable_size);
  }
  _aidl_ret_status = ::ndk::AParcel_readVector(_aidl_parcel, &fds);
  if (_aidl_ret_status != STATUS_OK) return _aidl_ret_status;

  if (AParcel_getDataPosition(_aidl_parcel) - _aidl_start_pos >= _aidl_parcelable_size) {
    return AParcel_setDataPosition(_aidl_parcel, _aidl_start_pos + _aidl_parcelable_size);
  }
  _aidl_ret_status = ::ndk::AParcel_readString(_aidl_parcel, &message);
  if (_aidl_ret_status != STATUS_OK) return _aidl_ret_status;

  if (AParcel_getDataPosition(_aidl_parcel) - _aidl_start_pos >= _aidl_parcelable_size) {
    return AParcel_setDataPosition(_aidl_parcel, _aidl_start_pos + _aidl_parcelable_size);
  }
  _aidl_ret_status = AParcel_readInt64(_aidl_parcel, &timestampNs);
  if (_aidl_ret_status != STATUS_OK) return _aidl_ret_status;

  if (AParcel_getDataPosition(_aidl_parcel) - _aidl_start_pos >= _aidl_parcelable_size) {
    return AParcel_setDataPosition(_aidl_parcel, _aidl_start_pos + _aidl_parcelable_size);
  }
  _aidl_ret_status = AParcel_readInt32(_aidl_parcel, &flags);
  if (_aidl_ret_status != STATUS_OK) return _aidl_ret_status;

  if (AParcel_getDataPosition(_aidl_parcel) - _aidl_start_pos >= _aidl_parcelable_size) {
    return AParcel_setDataPosition(_aidl_parcel, _aidl_start_pos + _aidl_parcelable_size);
  }
  _aidl_ret_status = AParcel_readInt32(_aidl_parcel, &result);
  if (_aidl_ret_status != STATUS_OK) return _aidl_ret_status;

  // Fields added by a later version of the interface follow; skip them.
  return AParcel_setDataPosition(_aidl_parcel, _aidl_start_pos + _aidl_parcelable_size);
}
// The size goes in front of the fields but is known only after them, so a placeholder is written
// first and filled in at the end. An early return leaves that placeholder at 0, which
// readFromParcel rejects because it is below 4.
binder_status_t IZuboCameraProvider::DataIPC::writeToParcel(AParcel* _aidl_parcel) const {
  binder_status_t _aidl_ret_status;
  int32_t _aidl_start_pos = AParcel_getDataPosition(_aidl_parcel);
  // Reserves the four bytes of the size; the strings and vectors that follow have no fixed length.
  _aidl_ret_status = AParcel_writeInt32(_aidl_parcel, 0);
  if (_aidl_ret_status != STATUS_OK) return _aidl_ret_status;

  _aidl_ret_status = ::ndk::AParcel_writeString(_aidl_parcel, module);
  if (_aidl_ret_status != STATUS_OK) return _aidl_ret_status;

  _aidl_ret_status = ::ndk::AParcel_writeString(_aidl_parcel, sender);
  if (_aidl_ret_status != STATUS_OK) return _aidl_ret_status;

  _aidl_ret_status = AParcel_writeInt32(_aidl_parcel, sequence);
  if (_aidl_ret_status != STATUS_OK) return _aidl_ret_status;

  _aidl_ret_status = ::ndk::AParcel_writeString(_aidl_parcel, command);
  if (_aidl_ret_status != STATUS_OK) return _aidl_ret_status;

  _aidl_ret_status = ::ndk::AParcel_writeVector(_aidl_parcel, payload);
  if (_aidl_ret_status != STATUS_OK) return _aidl_ret_status;

  _aidl_ret_status = ::ndk::AParcel_writeVector(_aidl_parcel, fds);
  if (_aidl_ret_status != STATUS_OK) return _aidl_ret_status;

  _aidl_ret_status = ::ndk::AParcel_writeString(_aidl_parcel, message);
  if (_aidl_ret_status != STATUS_OK) return _aidl_ret_status;

  _aidl_ret_status = AParcel_writeInt64(_aidl_parcel, timestampNs);
  if (_aidl_ret_status != STATUS_OK) return _aidl_ret_status;

  _aidl_ret_status = AParcel_writeInt32(_aidl_parcel, flags);
  if (_aidl_ret_status != STATUS_OK) return _aidl_ret_status;

  _aidl_ret_status = AParcel_writeInt32(_aidl_parcel, result);
  if (_aidl_ret_status != STATUS_OK) return _aidl_ret_status;

  int32_t _aidl_end_pos = AParcel_getDataPosition(_aidl_parcel);
  AParcel_setDataPosition(_aidl_parcel, _aidl_start_pos);
  // The difference includes the size slot itself, as the reader expects. With start 100 and end
  // 260 it stores 160, and the reader's final seek goes to 100 + 160 = 260.
  AParcel_writeInt32(_aidl_parcel, _aidl_end_pos - _aidl_start_pos);
  // Without this the next write to the parcel would land just after the size and overwrite module.
  AParcel_setDataPosition(_aidl_parcel, _aidl_end_pos);
  return _aidl_ret_status;
}
}  // namespace zubocameraprovider
}  // namespace hardware
}  // namespace zubo
}  // namespace vendor
}  // namespace aidl
