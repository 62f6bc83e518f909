// What --version prints, as Android's tools print theirs: the tool's version, the interface it
// speaks, and the library it works with (where the loader found it, and its build ID, which
// names one build of it as `readelf -n` and a device's tombstones show it).
#pragma once

#include <string>

namespace zubo::tools {

// The version of both tools.
constexpr const char* kToolsVersion = "1.0";

// "interface: vendor.zubo.hardware.zubocameraprovider.IZuboCameraProvider version 1, hash 6f18..."
// (what this tool was built with).
std::string interfaceVersionLine();

// "/abs/path/lib.so, build ID d5cadd44..." for the loaded object that holds `address` (its
// file, and its GNU build ID when it has one); "" when no loaded object holds it.
std::string loadedObjectText(const void* address);

}  // namespace zubo::tools
