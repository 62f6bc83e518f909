// ABinderTesting_* hooks: process-wide counters that let tests see calls the NDK keeps hidden.
#include "Testing.h"

#include <binder_testing/binder_testing.h>

#include <atomic>

#include "ServiceManager.h"

namespace {

std::atomic<int64_t> gLiveLocalBinders{0};
std::atomic<int64_t> gLiveDeathRecipients{0};
std::atomic<int64_t> gWaitForServiceCalls{0};
std::atomic<int64_t> gCheckServiceCalls{0};
std::atomic<int64_t> gLinkToDeathCalls{0};
std::atomic<int64_t> gUnlinkToDeathCalls{0};

}  // namespace

namespace testing {

void liveLocalBinders(int64_t delta) {
    gLiveLocalBinders.fetch_add(delta);
}
void liveDeathRecipients(int64_t delta) {
    gLiveDeathRecipients.fetch_add(delta);
}
void countWaitForService() {
    gWaitForServiceCalls.fetch_add(1);
}
void countCheckService() {
    gCheckServiceCalls.fetch_add(1);
}
void countLinkToDeath() {
    gLinkToDeathCalls.fetch_add(1);
}
void countUnlinkToDeath() {
    gUnlinkToDeathCalls.fetch_add(1);
}

}  // namespace testing

int64_t ABinderTesting_liveDeathRecipientCount(void) {
    return gLiveDeathRecipients.load();
}
int64_t ABinderTesting_waitForServiceCallCount(void) {
    return gWaitForServiceCalls.load();
}
int64_t ABinderTesting_checkServiceCallCount(void) {
    return gCheckServiceCalls.load();
}
int64_t ABinderTesting_linkToDeathCallCount(void) {
    return gLinkToDeathCalls.load();
}
int64_t ABinderTesting_unlinkToDeathCallCount(void) {
    return gUnlinkToDeathCalls.load();
}
void ABinderTesting_resetCounters(void) {
    gWaitForServiceCalls.store(0);
    gCheckServiceCalls.store(0);
    gLinkToDeathCalls.store(0);
    gUnlinkToDeathCalls.store(0);
}
int64_t ABinderTesting_liveLocalBinderCount(void) {
    return gLiveLocalBinders.load();
}

void ABinderTesting_handOutStaleServiceOnce(const char* instance) {
    ServiceManager::instance().handOutStaleOnce(instance);
}
