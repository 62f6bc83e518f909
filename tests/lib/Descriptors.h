// Small descriptor helpers shared by the tests and the test provider.
#pragma once

#include <string>

namespace zubo::test {

// A memfd holding `contents`; -1 if it cannot be made.
int memfdWith(const std::string& contents);
// Everything `fd` leads to, read from offset 0.
std::string contentsOf(int fd);

}  // namespace zubo::test
