#include "LibraryReason.h"

namespace zubo::client {
namespace {

bool startsWith(const std::string& text, const std::string& start) {
    return text.compare(0, start.size(), start) == 0;
}

// The reason line of `operation` (its failure line has no colon: "... failed 0x55b3").
std::optional<std::string> reasonOf(const std::vector<std::string>& lines,
                                    const std::string& operation) {
    const std::string because = operation + " failed: ";
    for (const std::string& line : lines) {
        if (startsWith(line, because)) return line.substr(because.size());
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> libraryReason(const std::vector<std::string>& lines,
                                         const std::string& operation) {
    std::optional<std::string> reason = reasonOf(lines, operation);
    if (!reason) return std::nullopt;
    // The library's own "not connected: <the connect's reason>" says it already.
    std::optional<std::string> connect = reasonOf(lines, kConnectOperation);
    if (connect && reason->find(*connect) == std::string::npos) {
        *reason += "; connecting failed: " + *connect;
    }
    return reason;
}

}  // namespace zubo::client
