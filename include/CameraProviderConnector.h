/*
 * Public interface of libzubo.lor.zubocameraprovider.client.so.
 *
 * A camera host reaches the camera provider service either through the plain C symbol
 * submitZuboCameraProviderLORClient (after dlopen/dlsym) or through the process-wide connector
 * returned by CameraProviderConnector::getCameraProviderConnector(). Both reach the same object.
 *
 * This header needs only the standard library. Host and library must be built against the same
 * shared C++ standard library, because std::string and std::vector cross the boundary by
 * reference.
 *
 * What the host must do:
 * - Start a libbinder_ndk thread pool (ABinderProcess_setThreadPoolMaxThreadCount, then
 *   ABinderProcess_startThreadPool). The library starts no threads: service callbacks and the
 *   death notice arrive on those binder threads, and without them neither arrives. A thread pool
 *   of another binder library (libbinder's ProcessState) does not count. A process that has
 *   started no pool is warned once, in the log, at its first connect or registration.
 * - From the first connection to the service the binder runtime holds the library's death
 *   callbacks, and after a successful registration the service holds its callback object; either
 *   may be called at any time. So from its first attempt to connect (the first request or
 *   registration) the library keeps itself loaded until the process exits: dlclose leaves it
 *   mapped and the connector in place. Before any request or registration, unloading destroys
 *   the connector.
 * - The library never throws: failures go to the Android log under the tag "RQS-CamProConn",
 *   each failure line followed by one that says why. A KMXCallback that throws (anything) is
 *   logged, and answers as if no host had.
 * - It aborts in one case only. An exception that comes out of a binder call (the proxy's
 *   submitRequest or registerCallback, the service lookup and IZuboCameraProvider::fromBinder, a
 *   death link or unlink, making the death recipient: anything that runs the generated
 *   interface code or libbinder_ndk), an allocation failure say, has crossed code built without
 *   exceptions and skipped its cleanups there: a reply parcel and its descriptors may have
 *   leaked, a lock of the binder runtime may be held for good. The library does not carry on
 *   from that: it logs the reason at fatal priority under its tag and aborts, as the platform
 *   does on a state it cannot recover from. The library's own allocations (the copies of a
 *   request's payload and descriptors, the split of the entry point's data, the copies of a
 *   reply, the bridge around the host's callback) stay fenced: when one fails, that call fails
 *   with an error line and the process goes on.
 * - Binder does not survive fork(): a device aborts a child forked from a process that used
 *   binder as soon as it reaches the binder runtime. In a child forked after the library was
 *   loaded, the library makes no call into binder at any point, exit included (the proxy, the
 *   callback object and the death recipient the parent made are left as they are): requests
 *   and registrations fail with a line in the log naming the parent's pid and leave their
 *   outputs untouched, and hasSetCallback answers false. The library cannot tell whether the
 *   parent used binder, so it refuses in every such child. The parent goes on as before. A child
 *   that needs the service execs a program of its own. A child forked before the library was
 *   loaded looks to it like any process: if its parent had used binder, it must exec before it
 *   uses binder or the library.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#define ZUBO_CLIENT_EXPORT __attribute__((visibility("default")))

// The provider service's instance name. The library always looks up this one.
inline constexpr char kZuboCameraProviderInstance[] =
        "vendor.zubo.hardware.zubocameraprovider.IZuboCameraProvider/default";

// The command of the death notice: a host's KMXCallback receives it, with empty data and
// descriptors, when the provider service dies.
inline constexpr char kZuboCameraProviderServiceDied[] = "zuboCameraProviderServiceDied";

/*
 * Implemented by the host to receive the service's requests and the death notice.
 *
 * The library calls onCallback on binder threads, possibly on several at once, and holds the
 * object by plain pointer: it never copies or destroys it. Once a registration has succeeded,
 * keep it alive until the process exits or a replacement has been registered (the service may
 * call it at any time until then, even after dlclose). Before any registration, keep it alive
 * until a replacement is set or the library is unloaded.
 *
 * - command and data are valid only during the call.
 * - fds are borrowed: the request still owns them and may close them as soon as the call returns;
 *   dup() any descriptor you need to keep.
 * - outCommand, outData and outFds arrive empty. Descriptors placed in outFds are handed over: the
 *   reply closes them after sending, so give each open descriptor at most once.
 * - On the service's death the library calls onCallback with the command
 *   kZuboCameraProviderServiceDied ("zuboCameraProviderServiceDied") and empty inputs, and
 *   discards the outputs.
 */
class KMXCallback {
  public:
    virtual ~KMXCallback() = default;
    virtual void onCallback(const std::string& command, const std::vector<uint8_t>& data,
                            const std::vector<int32_t>& fds, std::string& outCommand,
                            std::vector<uint8_t>& outData, std::vector<int32_t>& outFds) = 0;
};

/* The connection to the camera provider service. */
class CameraProviderConnector {
  public:
    virtual ~CameraProviderConnector() = default;

    // Looks the service up if not connected. Blocks, without time-out, until it is published.
    virtual void connectZuboCameraProvider() = 0;

    // Sends one request. When it succeeds, outData / outFds are replaced by the reply's payload /
    // duplicates of the reply's descriptors (yours to close), each only when the reply's field is
    // not empty. When it fails (no provider, a failed or refused call, a reply that cannot be read
    // whole, a reply descriptor that cannot be duplicated) both stay exactly as passed and no
    // descriptor of the reply stays open; the log says why. Descriptors in fds are duplicated for
    // the request; the caller keeps its own.
    virtual void submitToKmx(const std::string& command, const std::vector<uint8_t>& data,
                             const std::vector<int32_t>& fds, std::vector<uint8_t>& outData,
                             std::vector<int32_t>& outFds) = 0;

    // Installs callback (a null pointer keeps the one set earlier) and registers with the service.
    virtual void setCallbackToKmx(KMXCallback* callback) = 0;

    // True once a registration has succeeded, until the service dies.
    virtual bool hasSetCallback() = 0;

    // The process-wide connector: never null, the same on every call, never to be deleted.
    ZUBO_CLIENT_EXPORT static CameraProviderConnector* getCameraProviderConnector();
};

/*
 * Command entry point, exported unmangled.
 *
 * - "setCallbackToKmx": data[0..7] hold a KMXCallback* in native byte order (null when data is
 *   shorter than 8 bytes). Returns 1 if a registration is in force afterwards, else -1.
 * - "hasSetCallback": returns 1 if a registration is in force, else -1.
 * - "submitToKmx": data is the inner command, a zero byte, then the payload. Returns 0; the
 *   outcome is in outData / outFds.
 * - Anything else returns 0 and does nothing.
 */
extern "C" ZUBO_CLIENT_EXPORT int32_t
submitZuboCameraProviderLORClient(const std::string& command, const std::vector<uint8_t>& data,
                                  const std::vector<int32_t>& fds, std::vector<uint8_t>& outData,
                                  std::vector<int32_t>& outFds);

// The type a host gets from dlsym("submitZuboCameraProviderLORClient").
using SubmitZuboCameraProviderLORClientFn = int32_t (*)(const std::string&,
                                                        const std::vector<uint8_t>&,
                                                        const std::vector<int32_t>&,
                                                        std::vector<uint8_t>&,
                                                        std::vector<int32_t>&);
