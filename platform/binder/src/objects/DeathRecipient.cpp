// Death notification.
#include "objects/DeathRecipient.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <new>

#include "Log.h"
#include "Testing.h"
#include "objects/ProxyBinder.h"
#include "process/ForkGuard.h"
#include "process/ThreadPool.h"

struct DeathRecipientState {
    AIBinder_DeathRecipient_onBinderDied onDied = nullptr;
    // Set without the lock: as on a device, setting it takes no lock (a forked child may set it
    // on a recipient whose lock a thread of the parent's held at the fork).
    std::atomic<AIBinder_DeathRecipient_onBinderUnlinked> onUnlinked{nullptr};
    // Links not yet ended or taken by a delivery. Guarded by gLock.
    std::vector<std::shared_ptr<DeathLink>> links;
};

namespace {

std::mutex& gLock() {
    static std::mutex* lock = new std::mutex();
    return *lock;
}

void eraseOne(std::vector<std::shared_ptr<DeathLink>>& links, const DeathLink* link) {
    auto it = std::find_if(links.begin(), links.end(),
                           [link](const std::shared_ptr<DeathLink>& l) { return l.get() == link; });
    if (it != links.end()) links.erase(it);
}

// What ending one link calls, taken under gLock and called without it.
struct Ended {
    AIBinder_DeathRecipient_onBinderUnlinked onUnlinked;
    void* cookie;
};

void callUnlinked(const std::vector<Ended>& ended) {
    for (const Ended& e : ended) {
        if (e.onUnlinked != nullptr) e.onUnlinked(e.cookie);
    }
}

// Ends a link that is in no table (refused, or taken by a delivery): recipient's onUnlinked as
// set now, called without the lock.
void endUntabledLink(const DeathRecipientState& recipient, void* cookie) {
    AIBinder_DeathRecipient_onBinderUnlinked onUnlinked =
            recipient.onUnlinked.load(std::memory_order_acquire);
    if (onUnlinked != nullptr) onUnlinked(cookie);
}

}  // namespace

AIBinder_DeathRecipient* DeathRecipient::create(AIBinder_DeathRecipient_onBinderDied onDied) {
    if (onDied == nullptr) {
        BINDER_LOGE("AIBinder_DeathRecipient_new: onBinderDied must not be null");
        return nullptr;
    }
    auto* recipient = new (std::nothrow) AIBinder_DeathRecipient();
    if (recipient == nullptr) return nullptr;
    recipient->state = std::make_shared<DeathRecipientState>();
    recipient->state->onDied = onDied;
    recipient->madeInForkedChild = ForkGuard::inForkedChild();
    testing::liveDeathRecipients(+1);
    return recipient;
}

void DeathRecipient::setOnUnlinked(AIBinder_DeathRecipient* recipient,
                                   AIBinder_DeathRecipient_onBinderUnlinked onUnlinked) {
    if (recipient == nullptr) return;
    recipient->state->onUnlinked.store(onUnlinked, std::memory_order_release);
}

void DeathRecipient::destroy(AIBinder_DeathRecipient* recipient) {
    if (recipient == nullptr) return;
    if (ForkGuard::inForkedChild()) {
        // One the parent made may have links to the parent's proxies, and ending them reaches
        // the parent's runtime. One made here has none (linking aborts here), so there is nothing
        // to end, nor any need for the lock, which a thread of the parent's may have held.
        if (!recipient->madeInForkedChild) {
            ForkGuard::abortInForkedChild("AIBinder_DeathRecipient_delete");
        }
        delete recipient;
        testing::liveDeathRecipients(-1);
        return;
    }
    std::vector<Ended> ended;
    {
        std::lock_guard<std::mutex> guard(gLock());
        DeathRecipientState& state = *recipient->state;
        for (const auto& link : state.links) {
            eraseOne(link->proxy->links, link.get());
            ended.push_back(Ended{state.onUnlinked.load(std::memory_order_acquire), link->cookie});
        }
        state.links.clear();
    }
    // Links a delivery has already taken are not waited for: that delivery ends them.
    callUnlinked(ended);
    delete recipient;
    testing::liveDeathRecipients(-1);
}

binder_status_t DeathRecipient::link(ProxyBinder* proxy, AIBinder_DeathRecipient* recipient,
                                     void* cookie) {
    bool refused = false;
    bool queueDeath = false;
    {
        std::lock_guard<std::mutex> guard(gLock());
        if (proxy->obituariesSent) {
            refused = true;
        } else {
            auto link = std::make_shared<DeathLink>();
            link->recipient = recipient->state;
            link->cookie = cookie;
            link->proxy = proxy;
            proxy->links.push_back(link);
            recipient->state->links.push_back(link);
            // A proxy made on a connection that had already died has no delivery queued yet;
            // as a device's driver does for a dead node, linking to it queues one.
            queueDeath = proxy->isConnectionDead() && !proxy->deathQueued;
        }
    }
    if (refused) {
        linkRefused(recipient, cookie);
        return STATUS_DEAD_OBJECT;
    }
    if (queueDeath) binderDied(proxy);
    return STATUS_OK;
}

void DeathRecipient::linkRefused(AIBinder_DeathRecipient* recipient, void* cookie) {
    endUntabledLink(*recipient->state, cookie);
}

binder_status_t DeathRecipient::unlink(ProxyBinder* proxy, AIBinder_DeathRecipient* recipient,
                                       void* cookie) {
    std::vector<Ended> ended;
    {
        std::lock_guard<std::mutex> guard(gLock());
        DeathRecipientState& state = *recipient->state;
        auto it = std::find_if(state.links.begin(), state.links.end(),
                               [&](const std::shared_ptr<DeathLink>& link) {
                                   return link->proxy == proxy && link->cookie == cookie;
                               });
        if (it == state.links.end()) {
            // Already taken by a delivery (or never made): a delivery ends it, not this call.
            return proxy->obituariesSent ? STATUS_DEAD_OBJECT : STATUS_NAME_NOT_FOUND;
        }
        eraseOne(proxy->links, it->get());
        state.links.erase(it);
        ended.push_back(Ended{state.onUnlinked.load(std::memory_order_acquire), cookie});
    }
    callUnlinked(ended);
    return STATUS_OK;
}

void DeathRecipient::binderDied(ProxyBinder* proxy) {
    {
        std::lock_guard<std::mutex> guard(gLock());
        if (proxy->deathQueued) return;
        proxy->deathQueued = true;
    }
    // The job keeps the proxy, and so its links, until every recipient has been told.
    proxy->incStrong();
    ThreadPool::instance().post([proxy] {
        deliver(proxy);
        proxy->decStrong();
    });
}

void DeathRecipient::proxyGone(ProxyBinder* proxy) {
    std::vector<Ended> ended;
    {
        std::lock_guard<std::mutex> guard(gLock());
        for (const auto& link : proxy->links) {
            eraseOne(link->recipient->links, link.get());
            ended.push_back(Ended{link->recipient->onUnlinked.load(std::memory_order_acquire),
                                  link->cookie});
        }
        proxy->links.clear();
    }
    callUnlinked(ended);
}

void DeathRecipient::deliver(ProxyBinder* proxy) {
    std::vector<std::shared_ptr<DeathLink>> taken;
    {
        std::lock_guard<std::mutex> guard(gLock());
        if (proxy->links.empty()) {
            // As on a device, a proxy nobody linked to learns of the death only from a failed
            // call, or from a later link, which queues a delivery again.
            proxy->deathQueued = false;
            return;
        }
        proxy->obituariesSent = true;
        proxy->markNotAlive();
        taken.swap(proxy->links);
        // From here on only this delivery ends these links; unlink and delete find them gone.
        for (const auto& link : taken) eraseOne(link->recipient->links, link.get());
    }
    for (const auto& link : taken) {
        link->recipient->onDied(link->cookie);
        endUntabledLink(*link->recipient, link->cookie);
    }
}
