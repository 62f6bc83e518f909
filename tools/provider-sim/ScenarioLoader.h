// Reads a scenario file (JSON). Every problem is reported as "FILE: FIELD: what is wrong", where
// FIELD is the path to the offending value, e.g. "requests.capture.reply.payload.hex".
#pragma once

#include <stdexcept>
#include <string>

#include "Scenario.h"

namespace zubo::sim {

class ScenarioError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class ScenarioLoader {
  public:
    // Room for a few payloads near the transaction limit, written as base64.
    static constexpr size_t kScenarioLimit = 16 * 1024 * 1024;

    // Throws ScenarioError. Relative file names inside the scenario are resolved against the
    // scenario file's folder.
    static Scenario load(const std::string& path);
};

}  // namespace zubo::sim
