// Death tests in a process of their own: GoogleTest's "threadsafe" style executes the test
// program again and runs only the test at hand up to the death test's statement, so the
// statement runs in a process that has used neither binder nor the client library yet. A
// process that has used binder cannot fork a child that uses it (a device aborts such a child,
// and so does the binder stand-in); "fast" death tests fork.
//
// Under emulation the program cannot be executed directly (the machine has no binfmt handler for
// it): it is executed through ZUBO_TEST_EMULATOR, as CTest runs it.
#pragma once

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace zubo::testing {

// Call before EXPECT_DEATH / EXPECT_EXIT.
inline void useFreshDeathTestProcesses() {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const char* emulator = std::getenv("ZUBO_TEST_EMULATOR");
    if (emulator == nullptr || emulator[0] == '\0') return;
    std::vector<std::string> command;
    std::istringstream words(emulator);
    for (std::string word; words >> word;) command.push_back(word);
    // GoogleTest's own command line for the death test's process; internal, but the only way to
    // put the emulator in front of it.
    const std::vector<std::string> argv = ::testing::internal::GetArgvs();
    if (argv.size() >= command.size() && std::equal(command.begin(), command.end(), argv.begin())) {
        return;
    }
    command.insert(command.end(), argv.begin(), argv.end());
    ::testing::internal::SetInjectableArgvs(command);
}

// Runs body, a test's own steps with their assertions, in such a process; its failures are
// reported here.
template <typename Body>
void runInAFreshProcess(Body body) {
    useFreshDeathTestProcesses();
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
                                 r.file_name() ? r.file_name() : "?", r.line_number(), r.message());
                }
                std::fflush(nullptr);
                std::_Exit(failures == 0 ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "")
            << "the test failed in a process of its own, as told above";
}

}  // namespace zubo::testing
