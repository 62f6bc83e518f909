// The callback binder object called directly: what it does with the request and the reply.
// Needs no other process and no test hook, so it runs on a device as well.
#include <android/binder_interface_utils.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "RecordingCallback.h"
#include "TestData.h"
#include "callback/KMXCallbackAidl.h"

namespace zubo::test {
namespace {

using Bridge = CameraProviderConnectorAidl::KMXCallbackAidl;
using DataIPC = CameraProviderConnectorAidl::DataIPC;

class BridgeDirectTest : public ::testing::Test {};

TEST_F(BridgeDirectTest, NoHostCallbackGivesEmptyReplyWithResultZero) {
    auto bridge = ndk::SharedRefBase::make<Bridge>(nullptr);
    DataIPC in;
    in.command = "cmd";
    in.payload = bytes("data");
    DataIPC out;
    out.command = "old";
    out.payload = bytes("old");
    out.result = 9;
    ndk::ScopedAStatus status = bridge->onLORCallback(in, &out);
    EXPECT_TRUE(status.isOk());
    EXPECT_EQ(out.command, "");
    EXPECT_TRUE(out.payload.empty());
    EXPECT_TRUE(out.fds.empty());
    EXPECT_EQ(out.result, 0);
}

TEST_F(BridgeDirectTest, RequestDescriptorsAreLentNotTaken) {
    RecordingCallback host;
    auto bridge = ndk::SharedRefBase::make<Bridge>(&host);
    DataIPC in;
    in.command = "withFds";
    in.fds.emplace_back(memfdWith("first"));
    in.fds.emplace_back(memfdWith("second"));
    const std::vector<int32_t> numbers{in.fds[0].get(), in.fds[1].get()};
    DataIPC out;
    ASSERT_TRUE(bridge->onLORCallback(in, &out).isOk());

    ASSERT_EQ(host.calls().size(), 1u);
    const CallbackCall call = host.calls()[0];
    EXPECT_EQ(call.command, "withFds");
    EXPECT_EQ(call.fds, numbers);
    EXPECT_EQ(call.fdContents, (std::vector<std::string>{"first", "second"}));
    // Still owned by the request, still open, still the same numbers.
    EXPECT_EQ(in.fds[0].get(), numbers[0]);
    EXPECT_TRUE(isOpen(numbers[0]));
    EXPECT_TRUE(isOpen(numbers[1]));
}

TEST_F(BridgeDirectTest, ReplyGetsHostAnswerAfterExistingDescriptorsAndKeepsOtherFields) {
    int a = memfdWith("a");
    int b = memfdWith("b");
    RecordingCallback host([&](const CallbackCall&, std::string& outCommand,
                               std::vector<uint8_t>& outData, std::vector<int32_t>& outFds) {
        outCommand = "answer";
        outData = bytes("pong");
        outFds = {a, b};
    });
    auto bridge = ndk::SharedRefBase::make<Bridge>(&host);
    DataIPC in;
    in.command = "ask";
    DataIPC out;
    out.module = "module";
    out.sender = "sender";
    out.sequence = 5;
    out.message = "message";
    out.timestampNs = 123456789;
    out.flags = 3;
    out.result = -4;
    out.fds.emplace_back(memfdWith("already"));
    const int already = out.fds[0].get();

    ASSERT_TRUE(bridge->onLORCallback(in, &out).isOk());

    EXPECT_EQ(out.command, "answer");
    EXPECT_EQ(out.payload, bytes("pong"));
    ASSERT_EQ(out.fds.size(), 3u);
    EXPECT_EQ(out.fds[0].get(), already);
    EXPECT_EQ(out.fds[1].get(), a);
    EXPECT_EQ(out.fds[2].get(), b);
    EXPECT_EQ(out.result, 0);
    EXPECT_EQ(out.module, "module");
    EXPECT_EQ(out.sender, "sender");
    EXPECT_EQ(out.sequence, 5);
    EXPECT_EQ(out.message, "message");
    EXPECT_EQ(out.timestampNs, 123456789);
    EXPECT_EQ(out.flags, 3);
}

TEST_F(BridgeDirectTest, EmptyHostAnswerEmptiesCommandAndPayloadOnly) {
    RecordingCallback host;
    auto bridge = ndk::SharedRefBase::make<Bridge>(&host);
    DataIPC in;
    DataIPC out;
    out.command = "old";
    out.payload = bytes("old");
    out.fds.emplace_back(memfdWith("kept"));
    ASSERT_TRUE(bridge->onLORCallback(in, &out).isOk());
    EXPECT_EQ(host.calls().size(), 1u);
    EXPECT_EQ(out.command, "");
    EXPECT_TRUE(out.payload.empty());
    EXPECT_EQ(out.fds.size(), 1u);
    EXPECT_EQ(out.result, 0);
}

TEST_F(BridgeDirectTest, NullReplyStillCallsHostAndClosesWhatItHandedOver) {
    int handed = memfdWith("handed");
    RecordingCallback host([&](const CallbackCall&, std::string& outCommand,
                               std::vector<uint8_t>& outData, std::vector<int32_t>& outFds) {
        outCommand = "ignored";
        outData = bytes("ignored");
        outFds = {handed};
    });
    auto bridge = ndk::SharedRefBase::make<Bridge>(&host);
    DataIPC in;
    in.command = "noReply";
    EXPECT_TRUE(bridge->onLORCallback(in, nullptr).isOk());
    EXPECT_EQ(host.calls().size(), 1u);
    // Nobody takes the descriptor without a reply; leaking it would be the alternative.
    EXPECT_FALSE(isOpen(handed));
}

TEST_F(BridgeDirectTest, HostThatThrowsGetsAnEmptyReplyAndLosesWhatItHandedOver) {
    int handedOver = -1;
    RecordingCallback host([&](const CallbackCall&, std::string& outCommand,
                               std::vector<uint8_t>& outData, std::vector<int32_t>& outFds) {
        outCommand = "partial";
        outData = bytes("partial");
        handedOver = memfdWith("handed over");
        outFds.push_back(handedOver);
        throw std::runtime_error("host failure");
    });
    auto bridge = ndk::SharedRefBase::make<Bridge>(&host);
    DataIPC in;
    in.command = "cmd";
    DataIPC out;
    out.fds.emplace_back(memfdWith("already there"));
    out.message = "kept";
    out.result = 9;
    ndk::ScopedAStatus status = bridge->onLORCallback(in, &out);
    EXPECT_TRUE(status.isOk());
    EXPECT_EQ(out.command, "");
    EXPECT_TRUE(out.payload.empty());
    ASSERT_EQ(out.fds.size(), 1u);
    EXPECT_EQ(contentsOf(out.fds[0].get()), "already there");
    EXPECT_EQ(out.message, "kept");
    EXPECT_EQ(out.result, 0);
    ASSERT_GE(handedOver, 0);
    EXPECT_FALSE(isOpen(handedOver));
}

TEST_F(BridgeDirectTest, ConstructorStoresTheHostPointerOnly) {
    RecordingCallback host;
    auto withHost = ndk::SharedRefBase::make<Bridge>(&host);
    auto without = ndk::SharedRefBase::make<Bridge>(nullptr);
    EXPECT_EQ(withHost->getCallback(), &host);
    EXPECT_EQ(without->getCallback(), nullptr);
    EXPECT_TRUE(host.calls().empty());
}

}  // namespace
}  // namespace zubo::test
