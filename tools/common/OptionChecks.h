// Checks of option values that both tools' command lines make (header only: the tools link
// CLI11, the common library does not).
#pragma once

#include <CLI/CLI.hpp>
#include <string>

#include "InstanceName.h"

namespace zubo::tools {

// For a value that names something (a file, an instance): an empty one is a slip of the
// shell (an unset variable, say), never a way to say "none".
inline CLI::Validator nonEmpty(const std::string& what) {
    return CLI::Validator(
            [what](std::string& value) {
                return value.empty() ? "the " + what + " is empty" : std::string();
            },
            "");
}

// An --instance: a name a device's service manager would take (InstanceName.h).
inline CLI::Validator instanceName() {
    return CLI::Validator([](std::string& value) { return instanceNameProblem(value); }, "");
}

}  // namespace zubo::tools
