// A host KMXCallback that records every call and answers as told.
#pragma once

#include <CameraProviderConnector.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace zubo::test {

struct CallbackCall {
    std::string command;
    std::vector<uint8_t> data;
    std::vector<int32_t> fds;
    // Contents of each descriptor, read during the call.
    std::vector<std::string> fdContents;
};

class RecordingCallback : public KMXCallback {
  public:
    // Runs inside onCallback, before the call is recorded; fills the answer.
    using Answer = std::function<void(const CallbackCall& call, std::string& outCommand,
                                      std::vector<uint8_t>& outData, std::vector<int32_t>& outFds)>;

    explicit RecordingCallback(Answer answer = nullptr) : answer(std::move(answer)) {
    }

    void onCallback(const std::string& command, const std::vector<uint8_t>& data,
                    const std::vector<int32_t>& fds, std::string& outCommand,
                    std::vector<uint8_t>& outData, std::vector<int32_t>& outFds) override;

    std::vector<CallbackCall> calls() const;
    std::vector<CallbackCall> callsOf(const std::string& command) const;
    // Waits until `count` calls with this command have arrived; false on deadline.
    bool waitForCalls(const std::string& command, size_t count,
                      std::chrono::milliseconds deadline = std::chrono::seconds(20)) const;

  private:
    Answer answer;
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::vector<CallbackCall> recorded;
};

}  // namespace zubo::test
