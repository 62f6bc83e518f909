// Death recipients and their links to proxies, with a device's lifetime rules.
//
// A link ends exactly once, and its recipient's onUnlinked (if set) is then called with its
// cookie: right away when it is unlinked, when its recipient is deleted, when its proxy goes, or
// when linkToDeath fails; after onBinderDied returns when its proxy's death is delivered.
// Delivering a proxy's death is one job on a binder thread: it marks the obituaries sent, takes
// every link the proxy has at that moment, and calls each recipient in link order. Neither
// unlinking nor deleting a recipient waits for a delivery in progress: a link already taken by
// a delivery is finished by it, so its cookie stays valid until onUnlinked, which is all the NDK
// promises. All link state is guarded by one process-wide lock; callbacks run without it.
// onUnlinked is set and read without it.
#pragma once

#include <android/binder_ibinder.h>

#include <memory>
#include <vector>

class ProxyBinder;
struct DeathRecipientState;

struct DeathLink {
    std::shared_ptr<DeathRecipientState> recipient;
    void* cookie = nullptr;
    ProxyBinder* proxy = nullptr;  // the proxy linked to; valid while the link is listed
};

struct AIBinder_DeathRecipient {
    std::shared_ptr<DeathRecipientState> state;
    bool madeInForkedChild = false;  // see process/ForkGuard.h
};

class DeathRecipient {
  public:
    static AIBinder_DeathRecipient* create(AIBinder_DeathRecipient_onBinderDied onDied);
    static void setOnUnlinked(AIBinder_DeathRecipient* recipient,
                              AIBinder_DeathRecipient_onBinderUnlinked onUnlinked);
    static void destroy(AIBinder_DeathRecipient* recipient);

    static binder_status_t link(ProxyBinder* proxy, AIBinder_DeathRecipient* recipient,
                                void* cookie);
    static binder_status_t unlink(ProxyBinder* proxy, AIBinder_DeathRecipient* recipient,
                                  void* cookie);
    // A link that was never made (linkToDeath failed before reaching a proxy) still ends once.
    static void linkRefused(AIBinder_DeathRecipient* recipient, void* cookie);

    // The proxy's peer died: queues one delivery job, which holds a strong reference to proxy
    // until it is done. REQUIRES: the caller holds a strong reference for the call.
    static void binderDied(ProxyBinder* proxy);
    // The proxy itself goes away: its links end without notice.
    static void proxyGone(ProxyBinder* proxy);

  private:
    static void deliver(ProxyBinder* proxy);
};
