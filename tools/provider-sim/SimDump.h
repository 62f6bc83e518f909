// What the simulator answers binder's dump request with (dumpsys on a device, zubo-client dump
// here): what it serves and runs, its counts, the hosts registered (and how many were dropped when
// their process died), and the scripted events still to come, as of one moment.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Scenario.h"

namespace zubo::sim {

class SimDump {
  public:
    struct Host {
        pid_t pid = 0;      // the process that registered it
        std::string since;  // when, as a log line's time
        bool alive = true;
    };
    struct TimerProgress {
        uint64_t ticksSent = 0;
        std::optional<std::chrono::milliseconds> nextIn;  // none once its ticks are all sent
    };
    struct Snapshot {
        std::string instance;
        pid_t pid = 0;
        std::chrono::milliseconds up{0};  // since it started serving
        const Scenario* scenario = nullptr;
        std::string counts;  // the counts line
        uint64_t requests = 0;
        uint64_t registrations = 0;
        std::vector<Host> hosts;
        uint64_t hostsDied = 0;             // dropped when their process died
        std::vector<TimerProgress> timers;  // one per scenario timer
    };

    // Lines, each ending in '\n'.
    static std::string format(const Snapshot& now);

    // "1 request", "2 requests": how the simulator counts in its lines and its dump.
    static std::string plural(uint64_t count, const char* one, const char* many);
};

}  // namespace zubo::sim
