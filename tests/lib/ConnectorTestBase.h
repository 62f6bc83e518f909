// Fixture for tests of CameraProviderConnectorAidl against a provider in another process.
#pragma once

#include <android/binder_process.h>
#include <android/log.h>
#include <binder_testing/binder_testing.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "TestSupport.h"
#include "connector/CameraProviderConnectorAidl.h"

namespace zubo::test {

// Lets connector tests start, replace and kill a provider process while the connector runs in the
// test process, and read back what it logged. The texts below are compared whole with captured
// messages, so they must match the library's output exactly. Derived fixtures call this SetUp
// before starting a provider; TearDown kills whichever one is left and prints the captured log if
// the test failed.
constexpr const char* kTag = "RQS-CamProConn";
constexpr const char* kConnect = "connect ZuboCameraProvider aidl";
constexpr const char* kConnectFailed = "connect ZuboCameraProvider aidl failed";
constexpr const char* kConnectSucceeded = "connect ZuboCameraProvider aidl succeeded";
constexpr const char* kDied = "aidl camera provider died! cookie";
constexpr const char* kSubmitE = "submit to kmx aidl E";
constexpr const char* kSubmitX = "submit to kmx aidl X";
constexpr const char* kServiceDied = kZuboCameraProviderServiceDied;

// The line that follows each failure line of an operation, saying why it failed.
inline std::string connectWhy(const std::string& why) {
    return "connect ZuboCameraProvider aidl failed: " + why;
}
inline std::string submitWhy(const std::string& why) {
    return "submit to kmx aidl failed: " + why;
}
inline std::string registerWhy(const std::string& why) {
    return "set callback to kmx aidl failed: " + why;
}
// Reasons the tests' providers give rise to.
inline const std::string kWhyWrongInterface =
        std::string("the service published as ") + kZuboCameraProviderInstance +
        " does not implement vendor.zubo.hardware.zubocameraprovider.IZuboCameraProvider";
constexpr const char* kWhyDiedBeforeLink =
        "the provider died before its death could be watched (binder status STATUS_DEAD_OBJECT "
        "(-32))";
// The FakeProvider's "fail" and rejected registrations.
constexpr const char* kWhyFailCommand = "exception EX_SERVICE_SPECIFIC (-8), service error 7";
constexpr const char* kWhyRejectedRegistration =
        "exception EX_SERVICE_SPECIFIC (-8), service error 5";
// A command that is not valid UTF-8 cannot be written into the request.
constexpr const char* kWhyUnwritable = "binder status STATUS_BAD_VALUE (-22)";
inline std::string notConnected(const std::string& why) {
    return "not connected: " + why;
}

class ConnectorTestBase : public ::testing::Test {
  protected:
    void SetUp() override {
        // Incoming binder calls, such as the provider calling a host callback, need threads of
        // this process to run on.
        ABinderProcess_startThreadPool();
        ABinderTesting_resetCounters();
    }
    void TearDown() override {
        stopProvider();
        // What the library and the binder runtime said, to tell a failure's cause afterwards.
        if (HasFailure()) {
            for (const auto& line : log.lines()) {
                std::fprintf(stderr, "[log %d %s] %s\n", line.priority, line.tag.c_str(),
                             line.message.c_str());
            }
        }
    }

    void startProvider(Service service = Service::fakeProvider) {
        // Stopping first keeps one provider at a time and avoids losing the pid of the earlier
        // one.
        stopProvider();
        pid = startService(service);
    }
    void stopProvider() {
        killService(pid);
        // Forgets the pid, so a second stop, as in TearDown, cannot signal an unrelated process
        // that was given the same number.
        pid = -1;
    }

    std::vector<std::string> messages() const {
        return log.messages(kTag);
    }
    // Lines of our tag as "priority:message", for checks where the priority matters.
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        for (const auto& line : log.lines(kTag)) {
            out.push_back(std::to_string(line.priority) + ":" + line.message);
        }
        return out;
    }
    bool waitForMessage(const std::string& message, size_t count = 1) const {
        // Counts whole matches since the log was last cleared, not since this call, so a test
        // waiting for its third death passes 3.
        return waitUntil([&] {
            size_t n = 0;
            for (const auto& m : messages()) {
                n += m == message;
            }
            return n >= count;
        });
    }

    // Submits through `connector` and returns the reply bytes as text.
    static std::string submitText(CameraProviderConnector& connector, const std::string& command,
                                  const std::string& payload = "") {
        std::vector<uint8_t> out;
        std::vector<int32_t> outFds;
        connector.submitToKmx(command, bytes(payload), {}, out, outFds);
        for (int fd : outFds) {
            close(fd);
        }
        // A failed request leaves the fresh vector empty, so the result looks the same as that of
        // an empty reply.
        return text(out);
    }

    // As a base member it outlives a derived fixture's connector.
    zubo::testing::LogCapture log;
    pid_t pid = -1;
};

}  // namespace zubo::test
