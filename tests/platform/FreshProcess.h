// For tests that need a process whose binder thread pool has not started. CTest runs each test
// in a process of its own, but a run of the whole binary does not: there an earlier test may
// have started the pool, so the body runs in a new process of this binary instead (GoogleTest
// re-executes it for just this test, with no thread and no binder state).
#pragma once

#include <android/binder_process.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace zubo::binder_test {

template <typename Body>
void runWherePoolNotStarted(Body body) {
    // In the new process the body must run where the parent's EXPECT_EXIT stands.
    const bool inThatProcess = !GTEST_FLAG_GET(internal_run_death_test).empty();
    if (!inThatProcess && !ABinderProcess_isThreadPoolStarted()) {
        body();
        return;
    }
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
            {
                // GoogleTest prints nothing in that process: its failures are told here, on
                // the stderr that the test shows.
                ::testing::TestPartResultArray results;
                {
                    ::testing::ScopedFakeTestPartResultReporter reporter(
                            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS,
                            &results);
                    body();
                }
                int failures = 0;
                for (int i = 0; i < results.size(); i++) {
                    const ::testing::TestPartResult& r = results.GetTestPartResult(i);
                    if (!r.failed()) continue;
                    failures++;
                    std::fprintf(stderr, "%s:%d: Failure\n%s\n",
                                 r.file_name() ? r.file_name() : "?", r.line_number(),
                                 r.message());
                }
                std::fflush(nullptr);
                std::_Exit(failures == 0 ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "")
            << "the test failed in a process of its own, as told above";
}

}  // namespace zubo::binder_test
