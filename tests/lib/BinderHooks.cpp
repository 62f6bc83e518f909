/*
 * Defines five libbinder_ndk functions under their own names, so that calls bound to these
 * definitions pass through here first. Each wrapper looks up the next definition of its symbol,
 * runs the hook armed for that call, if there is one, and then forwards the arguments unchanged.
 * Hooks run on the calling thread and fire once.
 */
#include "BinderHooks.h"

#include <android/binder_ibinder.h>
#include <android/binder_manager.h>
#include <dlfcn.h>

#include <array>
#include <mutex>
#include <utility>

namespace zubo::test {
namespace {

std::mutex gLock;
// Indexed by the enumerator's numeric value, so the size must grow with BinderCall.
std::array<std::function<void()>, 5> gHooks;  // guarded by gLock, by BinderCall

// Takes the hook set for call, if any, and runs it.
void runHook(BinderCall call) {
    // Moved out under the lock but run after it is released, so a hook may itself call beforeNext
    // or a wrapped function. The slot is already empty by then, even if the hook throws.
    std::function<void()> hook;
    {
        std::lock_guard<std::mutex> guard(gLock);
        hook = std::exchange(gHooks[static_cast<size_t>(call)], nullptr);
    }
    if (hook) hook();
}

template <typename F>
F real(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

// Arming a call again before it happens replaces the earlier hook; an empty function disarms it.
void beforeNext(BinderCall call, std::function<void()> hook) {
    std::lock_guard<std::mutex> guard(gLock);
    gHooks[static_cast<size_t>(call)] = std::move(hook);
}

}  // namespace zubo::test

using zubo::test::BinderCall;
using zubo::test::real;
using zubo::test::runHook;

extern "C" AIBinder_DeathRecipient* AIBinder_DeathRecipient_new(
        AIBinder_DeathRecipient_onBinderDied onBinderDied) {
    // __func__ equals the symbol name because extern "C" names are not mangled. The static is
    // resolved once, on first use.
    static const auto next = real<decltype(&AIBinder_DeathRecipient_new)>(__func__);
    runHook(BinderCall::deathRecipientNew);
    return next(onBinderDied);
}

extern "C" AIBinder* AServiceManager_waitForService(const char* instance) {
    static const auto next = real<decltype(&AServiceManager_waitForService)>(__func__);
    // If the hook throws, the exception leaves from here and the real lookup is not made.
    runHook(BinderCall::waitForService);
    return next(instance);
}

extern "C" binder_status_t AIBinder_linkToDeath(AIBinder* binder,
                                                AIBinder_DeathRecipient* recipient, void* cookie) {
    static const auto next = real<decltype(&AIBinder_linkToDeath)>(__func__);
    runHook(BinderCall::linkToDeath);
    return next(binder, recipient, cookie);
}

extern "C" binder_status_t AIBinder_unlinkToDeath(AIBinder* binder,
                                                  AIBinder_DeathRecipient* recipient, void* cookie) {
    static const auto next = real<decltype(&AIBinder_unlinkToDeath)>(__func__);
    runHook(BinderCall::unlinkToDeath);
    return next(binder, recipient, cookie);
}

extern "C" binder_status_t AIBinder_transact(AIBinder* binder, transaction_code_t code,
                                             AParcel** in, AParcel** out, binder_flags_t flags) {
    static const auto next = real<decltype(&AIBinder_transact)>(__func__);
    // The first transaction to arrive takes the hook, whatever its binder or code.
    runHook(BinderCall::transact);
    return next(binder, code, in, out, flags);
}
