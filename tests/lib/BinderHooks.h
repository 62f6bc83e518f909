// Test hooks in front of the binder runtime's functions the library calls: a hook set for one of
// them runs once, at its next call, before the runtime's own (which then runs as usual, unless
// the hook throws). For programs that link BinderHooks.cpp and export its symbols, so that the
// generated interface code's calls reach them too.
#pragma once

#include <functional>

namespace zubo::test {

enum class BinderCall {
    deathRecipientNew,  // AIBinder_DeathRecipient_new
    waitForService,     // AServiceManager_waitForService
    linkToDeath,        // AIBinder_linkToDeath
    unlinkToDeath,      // AIBinder_unlinkToDeath
    transact,           // AIBinder_transact
};

void beforeNext(BinderCall call, std::function<void()> hook);

}  // namespace zubo::test
