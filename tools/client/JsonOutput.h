// The --json forms of bytes and descriptors, for scripts: every byte as hex, and the text too
// when the bytes read as text.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace zubo::client {

// The one line a script reads. Strings hold what the user gave, which need not be UTF-8 (a
// command, a file name): bytes that are not become U+FFFD rather than failing the output.
std::string jsonLine(const nlohmann::json& value);

// {"size": 3, "hex": "616263", "text": "abc"}
nlohmann::json bytesJson(const std::vector<uint8_t>& bytes);

// {"kind": "file", "size": 51, "head": BYTES} (head: its first `limit` bytes), or
// {"kind": "pipe"}, {"kind": "closed", "error": "..."}.
nlohmann::json fdJson(int fd, size_t limit);

// What submit --json prints when no reply came, whatever the reason (bad usage included):
// {"command": "capture", "delivered": false, "libraryErrors": [...], "reason": "..."}, with
// "out": {"file": "reply.bin"} when --out named a file (which is then not written).
nlohmann::json undeliveredJson(const std::string& command, const std::string& reason,
                               const std::vector<std::string>& libraryErrors = {},
                               const std::string& outFile = "");

}  // namespace zubo::client
