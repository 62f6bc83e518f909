#include "RecordingCallback.h"

#include "TestData.h"

namespace zubo::test {

void RecordingCallback::onCallback(const std::string& command, const std::vector<uint8_t>& data,
                                   const std::vector<int32_t>& fds, std::string& outCommand,
                                   std::vector<uint8_t>& outData, std::vector<int32_t>& outFds) {
    CallbackCall call{command, data, fds, {}};
    for (int32_t fd : fds) {
        call.fdContents.push_back(contentsOf(fd));
    }
    // Recorded once answered, so a test that waits for the call also sees what its answer did.
    if (answer) {
        answer(call, outCommand, outData, outFds);
    }
    // Notified under the lock: a waiter may destroy this object as soon as it wakes.
    std::lock_guard<std::mutex> guard(mutex);
    recorded.push_back(call);
    changed.notify_all();
}

std::vector<CallbackCall> RecordingCallback::calls() const {
    std::lock_guard<std::mutex> guard(mutex);
    return recorded;
}

std::vector<CallbackCall> RecordingCallback::callsOf(const std::string& command) const {
    std::vector<CallbackCall> matching;
    for (const auto& call : calls()) {
        if (call.command == command) {
            matching.push_back(call);
        }
    }
    return matching;
}

bool RecordingCallback::waitForCalls(const std::string& command, size_t count,
                                     std::chrono::milliseconds deadline) const {
    std::unique_lock<std::mutex> guard(mutex);
    return changed.wait_for(guard, deadline, [&] {
        size_t n = 0;
        for (const auto& call : recorded) {
            n += call.command == command;
        }
        return n >= count;
    });
}

}  // namespace zubo::test
