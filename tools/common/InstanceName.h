// Instance names as a device's service manager takes them: 1 to 127 characters, each a letter, a
// digit or one of "_-./". It refuses any other with EX_ILLEGAL_ARGUMENT, so a name that works
// only on the Linux stand-in is refused by the tools before anything is published or asked.
#pragma once

#include <cstddef>
#include <string>

namespace zubo::tools {

constexpr size_t kMaxInstanceName = 127;

// Which rule the name breaks, in words ("the instance name holds ' ' (character 4), ..."), or
// "" when a device would take it.
std::string instanceNameProblem(const std::string& name);

}  // namespace zubo::tools
