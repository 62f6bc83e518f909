// A plugin of the kind hosts load: its constructor submits a request through the library. The
// dynamic loader runs constructors with its own lock held, so the library must not wait for that
// lock while it holds one of its own that this constructor waits for.
#include <CameraProviderConnector.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Constant-initialised: a dynamic initialiser could run after the constructor below.
char gReply[64];

}  // namespace

// Defined by a program that loading this plugin wants to hold back before it submits.
extern "C" void zuboPluginGate() __attribute__((weak));

namespace {

__attribute__((constructor)) void submitWhileLoading() {
    if (zuboPluginGate != nullptr) zuboPluginGate();
    const std::string data("echo\0from the plugin", 20);
    std::vector<uint8_t> out;
    std::vector<int32_t> outFds;
    submitZuboCameraProviderLORClient("submitToKmx", std::vector<uint8_t>(data.begin(), data.end()),
                                      {}, out, outFds);
    std::memcpy(gReply, out.data(), std::min(out.size(), sizeof(gReply) - 1));
}

}  // namespace

// What the constructor's request got back.
extern "C" __attribute__((visibility("default"))) const char* zuboPluginReply() {
    return gReply;
}
