/*
 * Turns typed hex or base64 into bytes, and bytes or descriptors into short text for printing. The
 * decoders build a local vector and move it to *out only on success, so a failed call leaves *out
 * as it was. describeBytes gives quoted text when the bytes it shows are printable, and hex
 * otherwise. probeFd examines a descriptor without moving its position, and describeFd puts the
 * result into words.
 */
#include "Bytes.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zubo::tools {
namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

int base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// ASCII only, plus newline and tab: a carriage return or an accented letter in UTF-8 makes the
// data count as not text. Empty data counts as text.
bool printable(const uint8_t* data, size_t size) {
    for (size_t i = 0; i < size; ++i) {
        uint8_t c = data[i];
        if ((c < 0x20 || c > 0x7e) && c != '\n' && c != '\t') return false;
    }
    return true;
}

}  // namespace

bool decodeHex(const std::string& text, std::vector<uint8_t>* out, std::string* error) {
    std::vector<uint8_t> bytes;
    size_t i = 0;
    // The first digit of a pair, or -1 between bytes.
    int high = -1;
    while (i < text.size()) {
        char c = text[i];
        // The 0x prefix is skipped only between bytes, so "0x61 0x62" gives 61 62, while in
        // "60x61" the 0 completes the byte 60 and the x is then an error.
        if (high < 0 && c == '0' && i + 1 < text.size() &&
            (text[i + 1] == 'x' || text[i + 1] == 'X')) {
            i += 2;
            continue;
        }
        if (isSpace(c) || c == ':') {
            // Separators may stand between bytes but not inside one: "61:62" passes, "6 1" fails.
            if (high >= 0) {
                *error = "a lone hex digit before position " + std::to_string(i);
                return false;
            }
            ++i;
            continue;
        }
        int v = hexValue(c);
        if (v < 0) {
            *error = std::string("'") + c + "' at position " + std::to_string(i) +
                     " is not a hex digit";
            return false;
        }
        if (high < 0) {
            high = v;
        } else {
            bytes.push_back(static_cast<uint8_t>(high * 16 + v));
            high = -1;
        }
        ++i;
    }
    if (high >= 0) {
        *error = "odd number of hex digits";
        return false;
    }
    *out = std::move(bytes);
    return true;
}

bool decodeBase64(const std::string& text, std::vector<uint8_t>* out, std::string* error) {
    std::vector<uint8_t> bytes;
    uint32_t accumulator = 0;
    int bits = 0;
    size_t padding = 0;
    size_t symbols = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (isSpace(c)) continue;
        if (c == '=') {
            ++padding;
            continue;
        }
        if (padding > 0) {
            *error = "data after '=' padding at position " + std::to_string(i);
            return false;
        }
        int v = base64Value(c);
        if (v < 0) {
            *error = std::string("'") + c + "' at position " + std::to_string(i) +
                     " is not a base64 character";
            return false;
        }
        ++symbols;
        // Bits shifted out at the top belong to bytes already pushed, since at most 6 bits are
        // left over from the symbols before.
        accumulator = (accumulator << 6) | static_cast<uint32_t>(v);
        bits += 6;
        // For "TQ==", T is 19 and Q is 16, so the accumulator is 19 * 64 + 16 = 1232 with 12 bits;
        // 1232 >> 4 is 77, the byte 'M', and the last 4 bits are dropped.
        if (bits >= 8) {
            bits -= 8;
            bytes.push_back(static_cast<uint8_t>((accumulator >> bits) & 0xff));
        }
    }
    // One symbol left over holds 6 bits, too few for a byte. Padding may be missing altogether
    // ("TQ" passes), but if present it must fill the group ("TQ=" fails).
    if (symbols % 4 == 1 || padding > 2 || (padding > 0 && (symbols + padding) % 4 != 0)) {
        *error = "truncated base64 (length is not a whole number of groups)";
        return false;
    }
    *out = std::move(bytes);
    return true;
}

std::string describeBytes(const uint8_t* data, size_t size, size_t limit) {
    std::string text = std::to_string(size) + (size == 1 ? " byte" : " bytes");
    if (size == 0) return text;
    size_t shown = size < limit ? size : limit;
    // Only the shown bytes decide between text and hex; the count in front is the full size.
    if (printable(data, shown)) {
        text += " \"";
        for (size_t i = 0; i < shown; ++i) {
            char c = static_cast<char>(data[i]);
            if (c == '\n') {
                text += "\\n";
            } else if (c == '\t') {
                text += "\\t";
            } else if (c == '"' || c == '\\') {
                text += '\\';
                text += c;
            } else {
                text += c;
            }
        }
        text += shown < size ? "\"..." : "\"";
        return text;
    }
    static const char digits[] = "0123456789abcdef";
    for (size_t i = 0; i < shown; ++i) {
        text += ' ';
        text += digits[data[i] >> 4];
        text += digits[data[i] & 0xf];
    }
    if (shown < size) text += " ...";
    return text;
}

std::string describeBytes(const std::vector<uint8_t>& bytes, size_t limit) {
    return describeBytes(bytes.data(), bytes.size(), limit);
}

std::string encodeHex(const std::vector<uint8_t>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (uint8_t b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 0xf];
    }
    return text;
}

bool isPrintableText(const std::vector<uint8_t>& bytes) {
    return printable(bytes.data(), bytes.size());
}

FdContents probeFd(int fd, size_t limit) {
    FdContents contents;
    struct stat st;
    if (fstat(fd, &st) != 0) {
        contents.error = std::strerror(errno);
        return contents;
    }
    // The kind is settled before any read: reading would take bytes from a pipe or socket, or wait
    // on it.
    if (S_ISFIFO(st.st_mode)) {
        contents.kind = FdContents::Kind::Pipe;
    } else if (S_ISSOCK(st.st_mode)) {
        contents.kind = FdContents::Kind::Socket;
    } else if (!S_ISREG(st.st_mode)) {
        contents.kind = FdContents::Kind::Other;
    } else {
        contents.kind = FdContents::Kind::File;
        contents.size = static_cast<uint64_t>(st.st_size);
        contents.head.resize(limit);
        // pread at 0 leaves the file position alone, which other holders of the same open file
        // share.
        ssize_t n = pread(fd, contents.head.data(), contents.head.size(), 0);
        if (n < 0) contents.error = std::strerror(errno);
        // Cut to what was really read; describeFd compares this length with size to tell whether
        // more follows.
        contents.head.resize(n < 0 ? 0 : static_cast<size_t>(n));
    }
    return contents;
}

const char* kindName(FdContents::Kind kind) {
    switch (kind) {
        case FdContents::Kind::File:
            return "file";
        case FdContents::Kind::Pipe:
            return "pipe";
        case FdContents::Kind::Socket:
            return "socket";
        case FdContents::Kind::Other:
            return "other";
        case FdContents::Kind::Closed:
            break;
    }
    return "closed";
}

std::string describeFd(int fd, size_t limit) {
    FdContents contents = probeFd(fd, limit);
    if (contents.kind == FdContents::Kind::Closed) return "not open (" + contents.error + ")";
    if (contents.kind == FdContents::Kind::Other) return "not a regular file";
    if (contents.kind != FdContents::Kind::File) return kindName(contents.kind);
    if (!contents.error.empty()) {
        return std::to_string(contents.size) + " bytes (unreadable: " + contents.error + ")";
    }
    std::string text = describeBytes(contents.head, limit);
    // describeBytes counted only the head, so its count is cut off at the second space: for a
    // 51-byte file with the head abc, 3 bytes "abc" becomes 51 bytes, starting "abc"... With an
    // empty head there is no second space and nothing is quoted.
    if (contents.head.size() < contents.size) {
        // Only the first bytes were read: say the real size, then what it starts with.
        size_t counted = text.find(' ', text.find(' ') + 1);
        text = std::to_string(contents.size) + " bytes, starting" +
               (counted == std::string::npos ? std::string() : text.substr(counted)) + "...";
    }
    return text;
}

}  // namespace zubo::tools
