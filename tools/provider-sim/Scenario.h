// What the provider simulator does, as read from a scenario file. Every byte string is resolved
// when the file is loaded, so a bad scenario fails at start-up and never in the middle of a call.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zubo::sim {

// The module the simulator names in the requests it sends to host callbacks.
constexpr const char* kCallbackModule = "zubo-provider-sim";

// A descriptor the simulator hands out: a file opened read-only, or an in-memory file
// (memfd_create) holding `content`. A new descriptor is made each time one is sent.
struct FdSource {
    bool isFile = false;
    std::string path;              // isFile
    std::string name;              // memfd name, for /proc/<pid>/fd listings
    std::vector<uint8_t> content;  // !isFile
};

// One request the simulator sends to every registered host callback.
struct ScriptedCallback {
    std::string command;
    std::vector<uint8_t> payload;
    std::vector<FdSource> fds;
    int delayMs = 0;  // after the triggering reply (or registration)
};

struct ScriptedReply {
    bool echo = true;  // reply with the request's own command, payload and descriptors
    std::optional<std::string> command;  // default: the request's command
    std::vector<uint8_t> payload;
    std::vector<FdSource> fds;
    int32_t result = 0;
    std::string message;
};

// Rehearses a service death around a request.
struct ScriptedDeath {
    enum class How { None, Exit, Abort };
    How how = How::None;
    int status = 0;            // exit status for How::Exit
    bool beforeReply = false;  // die inside the call, so the caller sees a dead object
    int delayMs = 50;          // after the reply, so that it reaches the caller first
};

// Deaths that no single request causes: after the reply to the Nth request, or a time after
// start-up, whichever comes first.
struct ScheduledDeath {
    // How and status; never before a reply, and after the afterRequests-th one by the default
    // delayMs, as a rule's death.
    ScriptedDeath death;
    uint64_t afterRequests = 0;  // 0: not counted
    int afterMs = 0;             // 0: no time limit
};

// Callbacks sent to every registered host callback, every `everyMs` from start-up.
struct ScriptedTimer {
    int everyMs = 0;
    uint64_t count = 0;  // ticks; 0: until the simulator stops
    std::vector<ScriptedCallback> callbacks;
};

// Callbacks sent to every registered host callback after the reply to the afterRequests-th
// request (any command), as a scheduled death counts requests.
struct CountedCallbacks {
    uint64_t afterRequests = 0;
    std::vector<ScriptedCallback> callbacks;
};

struct Rule {
    ScriptedReply reply;
    int delayMs = 0;  // before replying
    std::vector<ScriptedCallback> callbacks;
    ScriptedDeath death;
};

struct Scenario {
    std::string source = "(built-in echo)";  // file it came from
    std::string description = "echo every request";
    std::string version = "zubo-provider-sim 1";  // getVersionString's answer
    std::vector<ScriptedCallback> onRegister;     // sent to each host callback as it registers
    std::map<std::string, Rule> requests;         // by inner command
    Rule fallback;                                // for commands not listed; echo by default
    ScheduledDeath death;                         // "die" at the top level
    std::vector<ScriptedTimer> timers;
    std::vector<CountedCallbacks> onRequestCount;
    uint64_t refuseRegistrations = 0;  // the first N registerCallback calls fail

    const Rule& ruleFor(const std::string& command) const {
        auto it = requests.find(command);
        return it != requests.end() ? it->second : fallback;
    }
};

}  // namespace zubo::sim
