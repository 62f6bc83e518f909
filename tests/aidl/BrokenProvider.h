// A provider that speaks the interface's descriptor but answers with malformed replies, as a
// faulty or hostile service could. It is a raw binder class, not the generated stub, so it
// can write anything. The request's command picks the fault:
//   "nullReply"       success status, then the null marker for the reply record
//   "truncatedReply"  success status, then a record whose size header promises more than follows
//   "negativeSize"    success status, then a record with a negative size header
//   "noStatus"        an empty reply, without even a status header
// getInterfaceVersion and getInterfaceHash answer a success status and nothing else.
#pragma once

constexpr const char* kBrokenInstance =
        "vendor.zubo.hardware.zubocameraprovider.IZuboCameraProvider/broken";

// Publishes a broken provider under kBrokenInstance. The caller serves the thread pool.
void publishBrokenProvider();
