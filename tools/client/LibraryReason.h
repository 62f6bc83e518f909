// Why a call of the library failed, in the library's own words. It follows each of its failure
// lines with one reason line, on the same thread and at the same priority:
//
//   submit to kmx aidl failed 0x55993d6828b0
//   submit to kmx aidl failed: binder status STATUS_DEAD_OBJECT (-32)
//
// (the operation, " failed: ", the reason). A submission whose connect failed logs the connect's
// pair first. An older library logs the failure lines alone: there is then no reason to read.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zubo::client {

constexpr const char* kSubmitOperation = "submit to kmx aidl";
constexpr const char* kSetCallbackOperation = "set callback to kmx aidl";
constexpr const char* kConnectOperation = "connect ZuboCameraProvider aidl";

// The library's account of a failed `operation`, from the error lines it logged on the calling
// thread (in order): its reason, and the connect's when that failed first and the reason does not
// already carry it ("not connected; connecting failed: forked from pid 123, ..."). nullopt when
// the library gave no reason for it.
std::optional<std::string> libraryReason(const std::vector<std::string>& lines,
                                         const std::string& operation);

}  // namespace zubo::client
