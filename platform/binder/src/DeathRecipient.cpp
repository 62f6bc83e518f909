// Death notification.
#include "DeathRecipient.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <new>

#include "Log.h"
#include "ProxyBinder.h"
#include "Testing.h"
#include "ThreadPool.h"

// Keeps the links between death recipients and proxies, and ends each one by delivery, unlinking,
// deletion or loss of its proxy. A link sits in two lists, its recipient's and its proxy's, and
// whichever path first clears its active flag under gLock() decides how it ends. binderDied()
// empties the proxy's list and posts the links to the thread pool, where deliver() calls onDied
// and then drops the link from the recipient's list. unlink() and destroy() may block on
// deliveryDone. Links share ownership of the state, so queued deliveries can outlive the
// AIBinder_DeathRecipient handle.
struct DeathRecipientState {
    AIBinder_DeathRecipient_onBinderDied onDied = nullptr;
    AIBinder_DeathRecipient_onBinderUnlinked onUnlinked = nullptr;  // guarded by gLock
    // Links not yet finished (including one being delivered). Guarded by gLock.
    std::vector<std::shared_ptr<DeathLink>> links;
    std::condition_variable deliveryDone;
    bool deleted = false;  // guarded by gLock
};

namespace {

// Allocated on first use and never freed, so a thread still running during process exit can take
// it after static destructors have begun.
std::mutex& gLock() {
    static std::mutex* lock = new std::mutex();
    return *lock;
}

template <typename T>
void eraseOne(std::vector<T>& items, const T& item) {
    // An absent item is simply ignored: deliver() gets here with its link already gone when the
    // callback deleted the recipient and destroy() cleared the list.
    auto it = std::find(items.begin(), items.end(), item);
    if (it != items.end()) items.erase(it);
}

// Requires gLock. The argument must not refer to an element of the proxy's own list, because the
// erase would shift or destroy that element while the next line still uses it.
void detachFromProxyLocked(const std::shared_ptr<DeathLink>& link) {
    if (link->proxy == nullptr) return;
    eraseOne(link->proxy->links, link);
    link->proxy = nullptr;
}

// Waits until link is not being delivered on another thread. REQUIRES: gLock held by guard.
void waitForDeliveryLocked(std::unique_lock<std::mutex>& guard,
                           const std::shared_ptr<DeathLink>& link) {
    // Without the exception for the delivering thread, a callback that unlinks its own link would
    // wait for itself to return. The wait releases gLock, so lists and flags may have changed when
    // it comes back.
    link->recipient->deliveryDone.wait(guard, [&link] {
        return !link->delivering || link->deliveryThread == std::this_thread::get_id();
    });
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
    testing::liveDeathRecipients(+1);
    return recipient;
}

void DeathRecipient::setOnUnlinked(AIBinder_DeathRecipient* recipient,
                                   AIBinder_DeathRecipient_onBinderUnlinked onUnlinked) {
    if (recipient == nullptr) return;
    std::lock_guard<std::mutex> guard(gLock());
    recipient->state->onUnlinked = onUnlinked;
}

void DeathRecipient::destroy(AIBinder_DeathRecipient* recipient) {
    if (recipient == nullptr) return;
    std::shared_ptr<DeathRecipientState> state = recipient->state;
    std::vector<void*> unlinked;
    AIBinder_DeathRecipient_onBinderUnlinked onUnlinked;
    {
        std::unique_lock<std::mutex> guard(gLock());
        for (const auto& link : state->links) {
            if (!link->active) continue;
            // Clearing the flag cancels a delivery that is queued but not started, since deliver()
            // tests it under the same lock. Only the proxy's list is edited here, so the iteration
            // over state->links stays valid.
            link->active = false;
            detachFromProxyLocked(link);
            unlinked.push_back(link->cookie);
        }
        // A delivery already running elsewhere finishes first; one running on this thread
        // (deleting from inside the callback) cannot be waited for.
        std::vector<std::shared_ptr<DeathLink>> links = state->links;
        // Walks a copy because the wait gives up gLock, and a deliver() that finishes meanwhile
        // erases its link from state->links.
        for (const auto& link : links) waitForDeliveryLocked(guard, link);
        state->links.clear();
        state->deleted = true;
        onUnlinked = state->onUnlinked;
    }
    if (onUnlinked != nullptr) {
        for (void* cookie : unlinked) onUnlinked(cookie);
    }
    delete recipient;
    testing::liveDeathRecipients(-1);
}

binder_status_t DeathRecipient::link(ProxyBinder* proxy, AIBinder_DeathRecipient* recipient,
                                     void* cookie) {
    std::lock_guard<std::mutex> guard(gLock());
    // Tested under the same lock as the insertion. binderDied() sets obituariesSent and takes the
    // list in one locked step, so a link either gets into that list or is refused here.
    if (proxy->obituariesSent || !proxy->isAlive()) return STATUS_DEAD_OBJECT;
    auto link = std::make_shared<DeathLink>();
    link->recipient = recipient->state;
    link->cookie = cookie;
    link->proxyKey = proxy;
    link->proxy = proxy;
    proxy->links.push_back(link);
    recipient->state->links.push_back(link);
    return STATUS_OK;
}

binder_status_t DeathRecipient::unlink(ProxyBinder* proxy, AIBinder_DeathRecipient* recipient,
                                       void* cookie) {
    std::shared_ptr<DeathRecipientState> state = recipient->state;
    AIBinder_DeathRecipient_onBinderUnlinked onUnlinked = nullptr;
    {
        std::unique_lock<std::mutex> guard(gLock());
        std::shared_ptr<DeathLink> found;
        std::shared_ptr<DeathLink> running;
        // The same proxy and cookie may be linked several times, and each call undoes the oldest
        // active link. A match being delivered is only remembered, because an active one further
        // on takes precedence.
        for (const auto& link : state->links) {
            if (link->proxyKey != proxy || link->cookie != cookie) continue;
            if (link->active) {
                found = link;
                break;
            }
            if (link->delivering) running = link;
        }
        if (found == nullptr) {
            if (running != nullptr) {
                waitForDeliveryLocked(guard, running);
                return STATUS_DEAD_OBJECT;
            }
            // Delivered links are no longer listed, so once the notices went out an unmatched
            // cookie gives STATUS_DEAD_OBJECT, even one that was never linked.
            return proxy->obituariesSent ? STATUS_DEAD_OBJECT : STATUS_NAME_NOT_FOUND;
        }
        found->active = false;
        detachFromProxyLocked(found);
        eraseOne(state->links, found);
        onUnlinked = state->onUnlinked;
    }
    if (onUnlinked != nullptr) onUnlinked(cookie);
    return STATUS_OK;
}

void DeathRecipient::binderDied(ProxyBinder* proxy) {
    std::vector<std::shared_ptr<DeathLink>> links;
    {
        std::lock_guard<std::mutex> guard(gLock());
        if (proxy->obituariesSent) return;
        proxy->obituariesSent = true;
        links.swap(proxy->links);
        // The links stay active and in their recipients' lists, so unlink() and destroy() can
        // still cancel them. The null proxy tells detachFromProxyLocked() that there is no list
        // entry left to remove.
        for (const auto& link : links) link->proxy = nullptr;
    }
    for (const auto& link : links) {
        // Captured by value, so the queued task keeps the link, and through it the recipient's
        // state, alive.
        ThreadPool::instance().post([link] { deliver(link); });
    }
}

void DeathRecipient::proxyGone(ProxyBinder* proxy) {
    std::vector<std::shared_ptr<DeathLink>> gone;
    {
        std::lock_guard<std::mutex> guard(gLock());
        gone.swap(proxy->links);
        for (const auto& link : gone) {
            link->proxy = nullptr;
            link->active = false;
            eraseOne(link->recipient->links, link);
        }
    }
    for (const auto& link : gone) {
        AIBinder_DeathRecipient_onBinderUnlinked onUnlinked;
        {
            // Read again for each link, because the lock is not held across callbacks and the
            // setting may have changed since.
            std::lock_guard<std::mutex> guard(gLock());
            onUnlinked = link->recipient->onUnlinked;
        }
        if (onUnlinked != nullptr) onUnlinked(link->cookie);
    }
}

void DeathRecipient::deliver(const std::shared_ptr<DeathLink>& link) {
    const std::shared_ptr<DeathRecipientState>& state = link->recipient;
    {
        std::lock_guard<std::mutex> guard(gLock());
        if (!link->active) return;
        // Both flags change in one locked step, so unlink() sees the link either as still
        // cancellable or as one to wait for.
        link->active = false;
        link->delivering = true;
        link->deliveryThread = std::this_thread::get_id();
    }
    state->onDied(link->cookie);
    AIBinder_DeathRecipient_onBinderUnlinked onUnlinked;
    {
        std::lock_guard<std::mutex> guard(gLock());
        link->delivering = false;
        eraseOne(state->links, link);
        onUnlinked = state->deleted ? nullptr : state->onUnlinked;
        // Waiters for different links share this condition variable, so all are woken and each
        // tests its own link.
        state->deliveryDone.notify_all();
    }
    if (onUnlinked != nullptr) onUnlinked(link->cookie);
}
