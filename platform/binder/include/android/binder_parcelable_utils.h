/*
 * What code generated for parcelables needs beyond binder_parcel_utils.h: the stability a
 * parcelable declares.
 *
 * Generated code gives each parcelable a member `_aidl_stability`: STABILITY_VINTF for a type of
 * a @VintfStability interface (a frozen format that may cross partitions), STABILITY_LOCAL
 * otherwise. Only AParcelableHolder acts on it, and this stand-in has no AParcelableHolder: it
 * needs parcel marshalling, which is not provided either (see README.md).
 */
#pragma once

#include <android/binder_parcel_utils.h>

#include <cstdint>

namespace ndk {

enum parcelable_stability_t : int32_t {
    STABILITY_LOCAL,
    STABILITY_VINTF,  // @VintfStability
};

}  // namespace ndk
