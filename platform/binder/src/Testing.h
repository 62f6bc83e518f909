// Counters behind the ABinderTesting_* hooks.
#pragma once

#include <cstdint>

namespace testing {

void liveLocalBinders(int64_t delta);
void liveDeathRecipients(int64_t delta);
void countWaitForService();
void countCheckService();
void countLinkToDeath();
void countUnlinkToDeath();

}  // namespace testing
