// The connector that talks to the camera provider service over binder.
#pragma once

#include <CameraProviderConnector.h>
#include <aidl/vendor/zubo/hardware/zubocameraprovider/IZuboCameraProvider.h>
#include <android/binder_auto_utils.h>

#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

#include "FailureReason.h"
#include "LeftAloneAfterFork.h"
#include "Mutex.h"
#include "NoticeGate.h"
#include "RegistrationState.h"
#include "ThreadAnnotations.h"

class ZUBO_CLIENT_EXPORT CameraProviderConnectorAidl
    : public CameraProviderConnector,
      public std::enable_shared_from_this<CameraProviderConnectorAidl> {
  public:
    using IZuboCameraProvider =
            ::aidl::vendor::zubo::hardware::zubocameraprovider::IZuboCameraProvider;
    using ICameraLORCallback = IZuboCameraProvider::ICameraLORCallback;
    using DataIPC = IZuboCameraProvider::DataIPC;

    // The binder object through which the service calls the host's KMXCallback.
    class KMXCallbackAidl;

    // callback may be null. Makes the death recipient and the callback binder object; does not
    // contact the service.
    //
    // A connector owned by a shared reference (std::make_shared, as the process-wide one is) is
    // kept alive by a death notice in progress, so destroying it never waits. One owned any
    // other way (on the stack, new, std::unique_ptr) cannot outlive its owner: its destructor
    // waits for a death notice in progress on another thread to return.
    explicit CameraProviderConnectorAidl(KMXCallback* callback);
    ~CameraProviderConnectorAidl() override;

    CameraProviderConnectorAidl(const CameraProviderConnectorAidl&) = delete;
    CameraProviderConnectorAidl& operator=(const CameraProviderConnectorAidl&) = delete;

    void connectZuboCameraProvider() override EXCLUDES(lock);
    void submitToKmx(const std::string& command, const std::vector<uint8_t>& data,
                     const std::vector<int32_t>& fds, std::vector<uint8_t>& outData,
                     std::vector<int32_t>& outFds) override EXCLUDES(lock);
    void setCallbackToKmx(KMXCallback* callback) override EXCLUDES(lock);
    bool hasSetCallback() override;

    // Runs on a binder thread when the service dies.
    void cameraProviderDied() EXCLUDES(lock);

    // submitToKmx for a payload the caller gives up: it moves into the request instead of being
    // copied (the command entry point's split-off payload).
    void submitOwnedPayload(const std::string& command, std::vector<uint8_t>&& data,
                            const std::vector<int32_t>& fds, std::vector<uint8_t>& outData,
                            std::vector<int32_t>& outFds) EXCLUDES(lock);

    // From now on neither a service callback nor a death notice reaches the host's callback.
    void forgetHostCallback();

  private:
    // The connect step of submission and registration: connects if needed and returns the
    // proxy it found or made; null if none, with its failure lines logged and the reason in why.
    // Never throws.
    std::shared_ptr<IZuboCameraProvider> connected(zubo::client::FailureReason& why)
            EXCLUDES(lock);
    std::shared_ptr<IZuboCameraProvider> connect(zubo::client::FailureReason& why)
            EXCLUDES(lock);
    template <typename FillPayload>
    void submit(const std::string& command, FillPayload&& fillPayload,
                const std::vector<int32_t>& fds, std::vector<uint8_t>& outData,
                std::vector<int32_t>& outFds) EXCLUDES(lock);
    template <typename FillPayload>
    static bool buildRequest(const std::string& command, FillPayload& fillPayload,
                             const std::vector<int32_t>& fds, DataIPC& request,
                             zubo::client::FailureReason& why);
    // Hands a successful call's reply to the host: all of it, or, when a descriptor cannot be
    // copied, nothing.
    static bool unpackReply(DataIPC& reply, std::vector<uint8_t>& outData,
                            std::vector<int32_t>& outFds, zubo::client::FailureReason& why);
    void registerCallback(const std::shared_ptr<IZuboCameraProvider>& proxy,
                          zubo::client::FailureReason& why) EXCLUDES(lock);
    // "<operation> failed %p" with the current proxy, then the line that says why.
    void failed(const char* operation, const zubo::client::FailureReason& why) const;
    // Once per process: without a binder thread nothing of the provider can reach the host.
    static void warnIfNoThreadPool();
    void announceDeath();

    // provider is written only under lock but read without it: a reader must never wait for a
    // lookup that another thread is blocked in. The copy it gets keeps the proxy alive for its
    // call even if a death empties provider meanwhile.
    std::shared_ptr<IZuboCameraProvider> loadProvider() const;
    void storeProvider(std::shared_ptr<IZuboCameraProvider> value) REQUIRES(lock);

    // What a death link's cookie refers to: this connector, weakly.
    std::weak_ptr<CameraProviderConnectorAidl> weakSelf() REQUIRES(lock);

    KMXCallbackAidl& callbackObject() const;

    // Made at construction, deleted at destruction; AIBinder_* calls on it are thread-safe.
    // None in a connector made in a forked child, which never links. This and the other two
    // binder objects are left alone in a forked child (see LeftAloneAfterFork.h).
    LeftAloneAfterFork<ndk::ScopedAIBinder_DeathRecipient> deathRecipient;
    // Written under lock, read anywhere through loadProvider(); providerAccess makes each
    // read and write of the pointer whole (readers share it, so they never wait on each other).
    LeftAloneAfterFork<std::shared_ptr<IZuboCameraProvider>> provider;
    mutable std::shared_mutex providerAccess;
    Mutex lock;
    // One atomic word, written and read without lock (see RegistrationState.h).
    RegistrationState callbackRegistered;
    // Written only at construction and destruction; its host pointer is atomic.
    LeftAloneAfterFork<std::shared_ptr<ICameraLORCallback>> callbackBinder;
    // The cookie of the current death link, kept only to name the link when unlinking; its
    // storage belongs to the link and is freed when the link ends.
    void* linkCookie GUARDED_BY(lock) = nullptr;
    // Made when a connector nobody owns by shared reference first links, so that its cookies
    // can refer to it weakly all the same; owns nothing (see the constructor).
    std::shared_ptr<CameraProviderConnectorAidl> unownedSelf GUARDED_BY(lock);
    // Shared with every cookie; never null.
    const std::shared_ptr<NoticeGate> notices;
};
