// Small descriptor and byte helpers shared by the tests and the test provider.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class KMXCallback;

namespace zubo::test {

// A memfd holding `contents`; -1 if it cannot be made.
int memfdWith(const std::string& contents);
// Everything `fd` leads to, read from offset 0.
std::string contentsOf(int fd);
bool isOpen(int fd);

std::vector<uint8_t> bytes(const std::string& text);
std::string text(const std::vector<uint8_t>& bytes);

// The data of "setCallbackToKmx": the pointer's bytes in native order.
std::string pointerBytes(const KMXCallback* callback);

}  // namespace zubo::test
