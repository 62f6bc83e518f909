#include "JsonOutput.h"

#include "Bytes.h"

namespace zubo::client {

std::string jsonLine(const nlohmann::json& value) {
    // An indent of -1 keeps the output on one line. The `replace` handler puts U+FFFD where a
    // string is not valid UTF-8; the default handler would throw.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

nlohmann::json bytesJson(const std::vector<uint8_t>& bytes) {
    nlohmann::json out = {{"size", bytes.size()}, {"hex", tools::encodeHex(bytes)}};
    if (tools::isPrintableText(bytes)) out["text"] = std::string(bytes.begin(), bytes.end());
    return out;
}

nlohmann::json undeliveredJson(const std::string& command, const std::string& reason,
                               const std::vector<std::string>& libraryErrors,
                               const std::string& outFile) {
    nlohmann::json out = {{"command", command},
                          {"delivered", false},
                          {"libraryErrors", libraryErrors},
                          {"reason", reason}};
    if (!outFile.empty()) out["out"] = {{"file", outFile}};
    return out;
}

nlohmann::json fdJson(int fd, size_t limit) {
    tools::FdContents contents = tools::probeFd(fd, limit);
    nlohmann::json out = {{"kind", tools::kindName(contents.kind)}};
    // Only regular content has a size and a head; for other kinds a reader gets the kind alone,
    // plus any error.
    if (contents.kind == tools::FdContents::Kind::File) {
        out["size"] = contents.size;
        out["head"] = bytesJson(contents.head);
    }
    if (!contents.error.empty()) out["error"] = contents.error;
    return out;
}

}  // namespace zubo::client
