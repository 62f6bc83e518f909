// Death recipients and their links to proxies.
//
// A link is delivered at most once: on the proxy's death, on a binder thread. Unlinking or
// deleting the recipient cancels deliveries not yet started and waits for one running on
// another thread, so that once either returns the recipient is not called for that link.
// All link state is guarded by one process-wide lock; callbacks run without it.
#pragma once

#include <android/binder_ibinder.h>

#include <memory>
#include <thread>
#include <vector>

class ProxyBinder;
struct DeathRecipientState;

struct DeathLink {
    std::shared_ptr<DeathRecipientState> recipient;
    void* cookie = nullptr;
    const void* proxyKey = nullptr;  // identity of the proxy linked to, never dereferenced
    ProxyBinder* proxy = nullptr;    // set while the link is in the proxy's list
    bool active = true;              // not yet delivered, unlinked or cancelled
    bool delivering = false;
    std::thread::id deliveryThread;
};

struct AIBinder_DeathRecipient {
    std::shared_ptr<DeathRecipientState> state;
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

    // The proxy's peer died: queue one notice per link.
    static void binderDied(ProxyBinder* proxy);
    // The proxy itself goes away: its links go without notice.
    static void proxyGone(ProxyBinder* proxy);

  private:
    static void deliver(const std::shared_ptr<DeathLink>& link);
};
