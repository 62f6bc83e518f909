// The client's host callback: prints every service request and death notice as it arrives, with
// the time and (a request) its number and the provider's pid, as the provider prints its lines,
// and answers requests with what the command line asked for.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "CameraProviderConnector.h"
#include "ClientEvents.h"
#include "LinePrinter.h"

namespace zubo::client {

struct CallbackAnswer {
    std::optional<std::string> command;  // default: the request's command
    std::vector<uint8_t> payload;
    std::vector<std::string> fdFiles;  // opened anew for each answer and handed over
};

class PrintingCallback : public KMXCallback {
  public:
    static constexpr const char* kDeathCommand = kZuboCameraProviderServiceDied;

    PrintingCallback(tools::LinePrinter& printer, ClientEvents& events);

    // May be changed while the service calls in (a session's later set-callback).
    void setAnswer(CallbackAnswer answer);

    void onCallback(const std::string& command, const std::vector<uint8_t>& data,
                    const std::vector<int32_t>& fds, std::string& outCommand,
                    std::vector<uint8_t>& outData, std::vector<int32_t>& outFds) override;

  private:
    tools::LinePrinter& printer;
    ClientEvents& events;
    std::mutex lock;  // guards answer
    CallbackAnswer answer;
    std::atomic<uint64_t> received{0};  // service requests, numbered from 1
};

}  // namespace zubo::client
