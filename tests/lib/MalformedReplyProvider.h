// A provider whose replies to submitRequest the interface code can read only in part. The
// request's command picks the reply; each says OK, carries the payload "partial", and then:
//   kWellFormed               one descriptor leading to "good fd", and the rest of the record
//   "index-past-objects"      an entry naming an object the parcel does not have
//   "null-descriptor"         a descriptor, then a null one
//   "binder-not-descriptor"   an entry that is a binder
//   "garbage-marker"          an entry whose marker is neither null nor present
//   "one-object-many-entries" 3,000 entries that all name the one descriptor sent
//   "huge-count"              a count of 120,000 entries and one descriptor
//   "cut-short"               a count of 3 entries, one descriptor, and the end of the data
// Any other command fails the transaction.
#pragma once

namespace zubo::test {

inline constexpr char kWellFormed[] = "well-formed";

// Publishes the provider under the provider's instance name and serves until killed.
[[noreturn]] void serveMalformedReplies();

}  // namespace zubo::test
