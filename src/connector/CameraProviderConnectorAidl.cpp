#include "CameraProviderConnectorAidl.h"

#include <android/binder_ibinder.h>
#include <android/binder_manager.h>
#include <android/binder_process.h>
#include <android/binder_status.h>
#include <android/log.h>
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <new>
#include <utility>

#include "DeathCookie.h"
#include "FailureReason.h"
#include "Fence.h"
#include "ForkWatch.h"
#include "LibraryPin.h"
#include "callback/KMXCallbackAidl.h"

#define LOGD(...) __android_log_print(ANDROID_LOG_DEBUG, zubo::client::kLogTag, __VA_ARGS__)
#define LOGW(...) __android_log_print(ANDROID_LOG_WARN, zubo::client::kLogTag, __VA_ARGS__)
#define LOGE(...) __android_log_print(ANDROID_LOG_ERROR, zubo::client::kLogTag, __VA_ARGS__)

using zubo::client::FailureReason;
using zubo::client::fenced;
using zubo::client::forkedFrom;
using zubo::client::insideBinder;
using zubo::client::logReason;

namespace {

// Death callback, on a binder thread. The strong reference taken here keeps a connector owned by
// shared reference alive until the notice returns; if it is the last one, the connector is
// destroyed here, after the notice. An unowned connector's destructor waits for the gate
// instead. Nothing on this path allocates outside a fence: an exception would end in the binder
// runtime.
void onCameraProviderDied(void* cookie) {
    auto* link = static_cast<DeathCookie*>(cookie);
    NoticeGate::Notice notice(*link->notices);
    if (std::shared_ptr<CameraProviderConnectorAidl> connector = link->connector.lock()) {
        connector->cameraProviderDied();
    }
}

// Called once per link, whichever way it ends: unlinked, died, recipient deleted, link failed.
void onDeathLinkEnded(void* cookie) {
    delete static_cast<DeathCookie*>(cookie);
}

// None in a child forked after the library was loaded: the library makes no call into binder
// there, and such a child never links to anything.
AIBinder_DeathRecipient* newDeathRecipient() {
    if (forkedFrom() != 0) return nullptr;
    AIBinder_DeathRecipient* recipient = nullptr;
    insideBinder("make the death recipient", [&recipient] {
        recipient = AIBinder_DeathRecipient_new(onCameraProviderDied);
        if (recipient != nullptr) {
            AIBinder_DeathRecipient_setOnUnlinked(recipient, onDeathLinkEnded);
        }
    });
    return recipient;
}

// A missing status object counts as failure, like one that is not OK.
bool succeeded(const ndk::ScopedAStatus& status) {
    return status.get() != nullptr && AStatus_isOk(status.get());
}

// For fenced(): what a step threw is why it failed; context says what could not be done.
auto thrownInto(FailureReason& why, const char* context = nullptr) {
    return [&why, context](const char* what) {
        if (context == nullptr) {
            why.set("%s thrown", what);
        } else {
            why.set("%s: %s thrown", context, what);
        }
    };
}

// A call that found no proxy: why the connect step before it found none.
void notConnected(FailureReason& why) {
    const FailureReason connectWhy = why;
    why.set("not connected: %s", connectWhy.c_str());
}

}  // namespace

CameraProviderConnectorAidl::CameraProviderConnectorAidl(KMXCallback* callback)
    : deathRecipient(newDeathRecipient()),
      callbackBinder(ndk::SharedRefBase::make<KMXCallbackAidl>(callback)),
      notices(std::make_shared<NoticeGate>()) {
}

// Never waits for a notice of a connector owned by a shared reference: a running notice holds
// one, so this runs only after it. The rest goes in reverse order of declaration; deleting the
// death recipient ends the links whose notices have not begun, and frees their cookies.
CameraProviderConnectorAidl::~CameraProviderConnectorAidl() {
    // A late call from the service must not reach a host object that may be gone.
    forgetHostCallback();
    // In a forked child a notice the parent was running has no thread here to finish it, and
    // the binder objects are left as they are (see LeftAloneAfterFork.h).
    if (forkedFrom() != 0) return;
    // Expires the cookies' weak references of an unowned connector; then no notice can begin
    // using it, and one in progress on another thread is waited for. A shared one has no notice
    // in progress here: that would hold a reference.
    unownedSelf.reset();
    notices->waitForOtherNotices();
}

void CameraProviderConnectorAidl::forgetHostCallback() {
    callbackObject().setCallback(nullptr);
}

std::shared_ptr<CameraProviderConnectorAidl::IZuboCameraProvider>
CameraProviderConnectorAidl::loadProvider() const {
    // A forked child holds the parent's proxy: it is no connection of this process.
    if (forkedFrom() != 0) return nullptr;
    std::shared_lock<std::shared_mutex> guard(providerAccess);
    return *provider;
}

void CameraProviderConnectorAidl::storeProvider(std::shared_ptr<IZuboCameraProvider> value) {
    std::shared_ptr<IZuboCameraProvider> old;
    {
        std::unique_lock<std::shared_mutex> guard(providerAccess);
        old = std::exchange(*provider, std::move(value));
    }
    // The old proxy, if this was its last reference, goes without the guard held.
}

std::weak_ptr<CameraProviderConnectorAidl> CameraProviderConnectorAidl::weakSelf() {
    std::weak_ptr<CameraProviderConnectorAidl> owned = weak_from_this();
    if (!owned.expired()) return owned;
    if (unownedSelf == nullptr) {
        unownedSelf = std::shared_ptr<CameraProviderConnectorAidl>(this, [](auto*) {});
    }
    return unownedSelf;
}

CameraProviderConnectorAidl::KMXCallbackAidl& CameraProviderConnectorAidl::callbackObject() const {
    return static_cast<KMXCallbackAidl&>(**callbackBinder);
}

void CameraProviderConnectorAidl::connectZuboCameraProvider() {
    FailureReason why;
    connected(why);
}

std::shared_ptr<CameraProviderConnectorAidl::IZuboCameraProvider>
CameraProviderConnectorAidl::connected(FailureReason& why) {
    std::shared_ptr<IZuboCameraProvider> proxy;
    fenced("connect ZuboCameraProvider aidl", [&] { proxy = connect(why); }, thrownInto(why));
    if (proxy == nullptr) {
        LOGE("connect ZuboCameraProvider aidl failed");
        logReason("connect ZuboCameraProvider aidl", why);
    }
    return proxy;
}

std::shared_ptr<CameraProviderConnectorAidl::IZuboCameraProvider>
CameraProviderConnectorAidl::connect(FailureReason& why) {
    // Connected already: nothing to do, and no need to queue behind the lock for that (hosts
    // submit from many threads at once).
    if (std::shared_ptr<IZuboCameraProvider> current = loadProvider(); current != nullptr) {
        return current;
    }
    // Before the lock: a thread of the parent may have held it when this child was forked.
    if (const pid_t parent = forkedFrom(); parent != 0) {
        why.set("forked from pid %d, whose binder state this process cannot use",
                static_cast<int>(parent));
        return nullptr;
    }
    warnIfNoThreadPool();
    // From here on the library stays mapped until the process exits: once linked, the binder
    // runtime holds our functions and may call them at any time, even after unlinking (the NDK
    // may call onUnlinked after the unlink returns), and once registered the service holds our
    // callback object. Pinning takes the dynamic loader's lock, so it comes before ours: a host
    // thread that loads a plugin holds the loader's lock while the plugin's constructor may
    // wait for ours.
    zubo::client::keepLibraryLoadedUntilExit();
    MutexLock guard(lock);
    if (std::shared_ptr<IZuboCameraProvider> current = loadProvider(); current != nullptr) {
        return current;
    }
    LOGD("connect ZuboCameraProvider aidl");
    std::shared_ptr<IZuboCameraProvider> proxy;
    bool found = false;
    insideBinder("look up ZuboCameraProvider", [&] {
        ndk::SpAIBinder binder(AServiceManager_waitForService(kZuboCameraProviderInstance));
        found = binder.get() != nullptr;
        proxy = IZuboCameraProvider::fromBinder(binder);
    });
    if (proxy == nullptr) {
        if (found) {
            why.set("the service published as %s does not implement %s",
                    kZuboCameraProviderInstance, IZuboCameraProvider::descriptor);
        } else {
            why.set("the service manager found no service %s", kZuboCameraProviderInstance);
        }
        return nullptr;
    }
    // Owned by the link from here on: whatever the outcome, onDeathLinkEnded frees it. Made
    // before the link, so that its allocation is ours and fenced, not inside binder.
    auto* cookie = new DeathCookie{weakSelf(), notices};
    binder_status_t linked = STATUS_UNKNOWN_ERROR;
    insideBinder("link to death", [&] {
        ndk::SpAIBinder binder = proxy->asBinder();
        linked = AIBinder_linkToDeath(binder.get(), deathRecipient->get(), cookie);
    });
    // A service whose death has already been delivered sends no notice for a new link; keep no
    // proxy, so the next call looks the service up again. A service that died but whose death
    // is not delivered yet links fine and is announced as usual. Other link failures (a service
    // in this same process cannot be linked to) leave a usable proxy.
    if (linked == STATUS_DEAD_OBJECT) {
        why.set("the provider died before its death could be watched (binder status "
                "STATUS_DEAD_OBJECT (%d))",
                static_cast<int>(linked));
        return nullptr;
    }
    linkCookie = linked == STATUS_OK ? cookie : nullptr;
    storeProvider(proxy);
    LOGD("connect ZuboCameraProvider aidl succeeded");
    return proxy;
}

void CameraProviderConnectorAidl::warnIfNoThreadPool() {
    // Once per process, not per connector: it is the process that lacks the threads.
    static std::atomic<bool> warned{false};
    if (warned.load(std::memory_order_relaxed) || ABinderProcess_isThreadPoolStarted()) return;
    if (warned.exchange(true)) return;
    // A pool joined only from a host thread (ABinderProcess_joinThreadPool) is not "started", yet
    // serves: the line must not claim that nothing can arrive then.
    LOGW("no binder thread pool started (ABinderProcess_startThreadPool): unless a thread of "
         "this process joins the pool (ABinderProcess_joinThreadPool), no callback of the "
         "provider and no notice of its death can arrive, and after it dies every request and "
         "registration fails without reconnecting");
}

void CameraProviderConnectorAidl::cameraProviderDied() {
    LOGE("aidl camera provider died! cookie");
    {
        MutexLock guard(lock);
        if (std::shared_ptr<IZuboCameraProvider> current = loadProvider(); current != nullptr) {
            void* const cookie = linkCookie;
            insideBinder("unlink from death", [&] {
                ndk::SpAIBinder binder = current->asBinder();
                AIBinder_unlinkToDeath(binder.get(), deathRecipient->get(), cookie);
            });
        }
        linkCookie = nullptr;
        storeProvider(nullptr);
        callbackRegistered.markDied();
    }
    // Without the lock, so that the host may call back into the connector from the notice.
    fenced("death notice", [this] { announceDeath(); });
}

void CameraProviderConnectorAidl::announceDeath() {
    KMXCallback* host = callbackObject().getCallback();
    if (host == nullptr) {
        return;
    }
    std::string outCommand;
    std::vector<uint8_t> outData;
    std::vector<int32_t> outFds;
    host->onCallback(kZuboCameraProviderServiceDied, {}, {}, outCommand, outData, outFds);
}

void CameraProviderConnectorAidl::submitToKmx(const std::string& command,
                                              const std::vector<uint8_t>& data,
                                              const std::vector<int32_t>& fds,
                                              std::vector<uint8_t>& outData,
                                              std::vector<int32_t>& outFds) {
    submit(
            command, [&data](std::vector<uint8_t>& payload) { payload = data; }, fds, outData,
            outFds);
}

void CameraProviderConnectorAidl::submitOwnedPayload(const std::string& command,
                                                     std::vector<uint8_t>&& data,
                                                     const std::vector<int32_t>& fds,
                                                     std::vector<uint8_t>& outData,
                                                     std::vector<int32_t>& outFds) {
    submit(
            command, [&data](std::vector<uint8_t>& payload) { payload = std::move(data); }, fds,
            outData, outFds);
}

// fillPayload puts the payload into the request: the only copy of it, if any, that is made.
template <typename FillPayload>
void CameraProviderConnectorAidl::submit(const std::string& command, FillPayload&& fillPayload,
                                         const std::vector<int32_t>& fds,
                                         std::vector<uint8_t>& outData,
                                         std::vector<int32_t>& outFds) {
    LOGD("submit to kmx aidl E");
    FailureReason why;
    // The proxy the connect step saw or made serves the call: no second read of provider. A
    // death since then makes the call fail, as it would have found no proxy.
    const std::shared_ptr<IZuboCameraProvider> proxy = connected(why);
    if (proxy == nullptr) {
        notConnected(why);
        failed("submit to kmx aidl", why);
        LOGD("submit to kmx aidl X");
        return;
    }

    // The request outlives the reply's handling: its payload, freed last, is the warm block
    // the next request's payload is likely given.
    DataIPC request;
    DataIPC reply;
    bool done = buildRequest(command, fillPayload, fds, request, why);
    if (done) {
        ndk::ScopedAStatus status;
        insideBinder("submit to kmx aidl",
                     [&] { status = proxy->submitRequest(request, &reply); });
        done = succeeded(status);
        if (!done) {
            why.setStatus(status.get());
            // The interface code fills the reply as far as it could read it before failing.
            if (!(reply == DataIPC())) why.append("; the reply came but could not be read");
        }
    }
    // Only a call that succeeded is unpacked: what a failed call read of its reply is not a
    // reply, and the host has no other sign of failure than outputs left as they were.
    if (done) done = unpackReply(reply, outData, outFds, why);
    if (!done) failed("submit to kmx aidl", why);
    LOGD("submit to kmx aidl X");
}

template <typename FillPayload>
bool CameraProviderConnectorAidl::buildRequest(const std::string& command,
                                               FillPayload& fillPayload,
                                               const std::vector<int32_t>& fds, DataIPC& request,
                                               FailureReason& why) {
    bool built = false;
    fenced(
            "submit to kmx aidl",
            [&] {
                request.command = command;
                fillPayload(request.payload);
                // The request owns and closes what it carries, so it gets copies (close-on-exec:
                // they are ours, not the host's); the caller keeps its own descriptors. One that
                // cannot be copied stops the request from going out at all.
                request.fds.reserve(fds.size());
                for (size_t i = 0; i < fds.size(); ++i) {
                    const int copy = fcntl(fds[i], F_DUPFD_CLOEXEC, 0);
                    if (copy < 0) {
                        why.setErrno(errno, "request descriptor %zu of %zu (fd %d) could not be "
                                     "copied", i + 1, fds.size(), static_cast<int>(fds[i]));
                        return;
                    }
                    request.fds.emplace_back(copy);
                }
                built = true;
            },
            thrownInto(why, "the request could not be built"));
    return built;
}

bool CameraProviderConnectorAidl::unpackReply(DataIPC& reply, std::vector<uint8_t>& outData,
                                              std::vector<int32_t>& outFds,
                                              FailureReason& why) {
    // Everything that can fail is done before the outputs are touched: they change completely
    // or not at all.
    std::vector<int32_t> copies;
    const bool copied = fenced(
            "submit to kmx aidl reply",
            [&] {
                copies.reserve(reply.fds.size());
                for (size_t i = 0; i < reply.fds.size(); ++i) {
                    const int copy = dup(reply.fds[i].get());
                    if (copy < 0) {
                        why.setErrno(errno, "reply descriptor %zu of %zu (fd %d) could not be "
                                     "copied", i + 1, reply.fds.size(), reply.fds[i].get());
                        return;
                    }
                    copies.push_back(copy);
                }
            },
            thrownInto(why, "the reply could not be handed over"));
    if (!copied || copies.size() != reply.fds.size()) {
        // None of them reaches the host, so none may stay open.
        for (int copy : copies) close(copy);
        return false;
    }
    if (!copies.empty()) outFds = std::move(copies);
    if (!reply.payload.empty()) outData = std::move(reply.payload);
    return true;
}

void CameraProviderConnectorAidl::failed(const char* operation, const FailureReason& why) const {
    LOGE("%s failed %p", operation, static_cast<void*>(loadProvider().get()));
    logReason(operation, why);
}

void CameraProviderConnectorAidl::setCallbackToKmx(KMXCallback* callback) {
    if (callback != nullptr) {
        callbackObject().setCallback(callback);
    }
    FailureReason why;
    const std::shared_ptr<IZuboCameraProvider> proxy = connected(why);
    LOGD("set callback to kmx aidl E");
    registerCallback(proxy, why);
    LOGD("set callback to kmx aidl X");
}

void CameraProviderConnectorAidl::registerCallback(
        const std::shared_ptr<IZuboCameraProvider>& proxy, FailureReason& why) {
    int32_t unused = 0;
    const uint64_t deaths = callbackRegistered.beginRegistration();
    bool registered = false;
    if (proxy != nullptr) {
        warnIfNoThreadPool();
        ndk::ScopedAStatus status;
        insideBinder("set callback to kmx aidl",
                     [&] { status = proxy->registerCallback(*callbackBinder, &unused); });
        registered = succeeded(status);
        if (!registered) why.setStatus(status.get());
    } else {
        notConnected(why);
    }
    if (registered) {
        LOGD("set callback to kmx aidl succeeded");
        // A death since the registration began took this registration with it.
        callbackRegistered.markRegistered(deaths);
    } else {
        failed("set callback to kmx aidl", why);
    }
}

bool CameraProviderConnectorAidl::hasSetCallback() {
    // A registration the parent made before a fork answers to the parent only.
    return forkedFrom() == 0 && callbackRegistered.isRegistered();
}
