// Byte helpers shared by the provider simulator and the command-line client: decoding what a user
// typed (hex, base64) and describing bytes and descriptors in one readable line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zubo::tools {

// Decodes hex digits. Spaces, colons and an optional leading "0x" are allowed between bytes.
// On failure returns false and says why in *error.
bool decodeHex(const std::string& text, std::vector<uint8_t>* out, std::string* error);

// Decodes standard base64 (padding optional, whitespace ignored).
bool decodeBase64(const std::string& text, std::vector<uint8_t>* out, std::string* error);

// "12 bytes \"hello camera\"" when every byte is printable text, else
// "5 bytes 00 01 ff 10 20"; at most `limit` bytes are shown, then "...".
std::string describeBytes(const uint8_t* data, size_t size, size_t limit = 64);
std::string describeBytes(const std::vector<uint8_t>& bytes, size_t limit = 64);

// Every byte as two lowercase hex digits, without separators ("00ff10").
std::string encodeHex(const std::vector<uint8_t>& bytes);

// Whether the bytes read as text: printable ASCII, newlines and tabs.
bool isPrintableText(const std::vector<uint8_t>& bytes);

// What a descriptor leads to, for a person or a script.
struct FdContents {
    enum class Kind { File, Pipe, Socket, Other, Closed };
    Kind kind = Kind::Closed;
    uint64_t size = 0;          // File: its size
    std::vector<uint8_t> head;  // File: its first bytes, read without moving its offset
    std::string error;          // Closed, or a File that could not be read
};
FdContents probeFd(int fd, size_t limit);
const char* kindName(FdContents::Kind kind);  // "file", "pipe", "socket", "other", "closed"

// "17 bytes \"frame 0001 pixels\"" for a file or memfd (its size and first bytes), "pipe",
// "socket", or "not open (...)".
std::string describeFd(int fd, size_t limit = 32);

}  // namespace zubo::tools
