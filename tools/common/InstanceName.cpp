#include "InstanceName.h"

#include <cstdio>

namespace zubo::tools {

std::string instanceNameProblem(const std::string& name) {
    if (name.empty()) return "the instance name is empty";
    if (name.size() > kMaxInstanceName) {
        return "the instance name is " + std::to_string(name.size()) +
               " characters long, over the " + std::to_string(kMaxInstanceName) +
               " a device's service manager takes";
    }
    for (size_t i = 0; i < name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            c == '_' || c == '-' || c == '.' || c == '/') {
            continue;
        }
        char shown[8];
        if (c >= 0x20 && c < 0x7f) {
            std::snprintf(shown, sizeof(shown), "'%c'", c);
        } else {
            std::snprintf(shown, sizeof(shown), "\\x%02x", c);
        }
        return "the instance name holds " + std::string(shown) + " (character " +
               std::to_string(i + 1) +
               "), and a device's service manager takes only letters, digits and _-./";
    }
    return "";
}

}  // namespace zubo::tools
