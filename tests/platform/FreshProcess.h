// For tests that need a process whose binder thread pool has not started. CTest runs each test
// in a process of its own, but a run of the whole binary does not: there an earlier test may
// have started the pool, so the body runs in a new process of this binary instead (GoogleTest
// re-executes it for just this test, with no thread and no binder state).
#pragma once

#include <android/binder_process.h>
#include <gtest/gtest.h>

#include "FreshDeathTest.h"

namespace zubo::binder_test {

template <typename Body>
void runWherePoolNotStarted(Body body) {
    // In the new process the body must run where the parent's EXPECT_EXIT stands.
    const bool inThatProcess = !GTEST_FLAG_GET(internal_run_death_test).empty();
    if (!inThatProcess && !ABinderProcess_isThreadPoolStarted()) {
        body();
        return;
    }
    zubo::testing::runInAFreshProcess(body);
}

}  // namespace zubo::binder_test
