// The transaction buffer a process shares among everything it has received and not yet freed:
// the accounting itself, then a service and a caller running out of it while the connection
// stays usable.
#include <android/binder_parcel_utils.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "EchoServiceTest.h"
#include "ServiceLauncher.h"
#include "TestService.h"
#include "parcel/Parcel.h"
#include "parcel/TransactionBudget.h"

using namespace zubo::binder_test;
using zubo::testing::ServiceLauncher;

namespace {

// A parcel as one arrives: bytes of data and references to objects (no real object behind them).
std::unique_ptr<AParcel> receivedParcel(size_t bytes, size_t objects = 0) {
    auto parcel = std::make_unique<AParcel>();
    parcel->data.resize(bytes);
    for (size_t i = 0; i < objects; i++) {
        parcel->objects.push_back(AParcel::Object{AParcel::Object::Type::Fd, -1, nullptr});
    }
    return parcel;
}

TEST(TransactionBudgetTest, ChargesDataAndObjectOffsetsInEightByteUnits) {
    struct Case {
        size_t data;
        size_t objects;
        size_t charged;
    };
    const Case cases[] = {
            {0, 0, 0}, {1, 0, 8}, {8, 0, 8}, {9, 0, 16}, {0, 1, 8}, {12, 3, 16 + 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.data << " bytes, " << c.objects << " objects");
        TransactionBudget budget(1024);
        std::unique_ptr<AParcel> parcel = receivedParcel(c.data, c.objects);
        EXPECT_EQ(TransactionBudget::sizeOf(*parcel), c.charged);
        ASSERT_TRUE(budget.charge(*parcel));
        EXPECT_EQ(budget.inUse(), c.charged);
        parcel.reset();
        EXPECT_EQ(budget.inUse(), 0u);
    }
}

TEST(TransactionBudgetTest, WhatDoesNotFitIsRefusedUntilSpaceIsGivenBack) {
    TransactionBudget budget(1000);
    std::unique_ptr<AParcel> first = receivedParcel(600);
    std::unique_ptr<AParcel> second = receivedParcel(600);
    std::unique_ptr<AParcel> rest = receivedParcel(400);
    ASSERT_TRUE(budget.charge(*first));
    EXPECT_FALSE(budget.charge(*second));
    EXPECT_EQ(budget.inUse(), 600u);
    ASSERT_TRUE(budget.charge(*rest));  // exactly full
    std::unique_ptr<AParcel> tiny = receivedParcel(1);
    EXPECT_FALSE(budget.charge(*tiny));
    // Deleting a parcel gives its share back...
    first.reset();
    EXPECT_EQ(budget.inUse(), 400u);
    ASSERT_TRUE(budget.charge(*second));
    // ...and so does resetting one, once.
    ASSERT_EQ(AParcel_reset(rest.get()), STATUS_OK);
    EXPECT_EQ(budget.inUse(), 600u);
    rest.reset();
    second.reset();
    tiny.reset();
    EXPECT_EQ(budget.inUse(), 0u);
}

TEST(TransactionBudgetTest, ConcurrentChargesNeverOverrunTheCapacity) {
    TransactionBudget budget(10 * 64);
    std::atomic<int> charged{0};
    std::atomic<int> overruns{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; t++) {
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; i++) {
                std::unique_ptr<AParcel> parcel = receivedParcel(64);
                if (!budget.charge(*parcel)) continue;
                charged++;
                if (budget.inUse() > budget.capacity()) overruns++;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_GT(charged.load(), 0);
    EXPECT_EQ(overruns.load(), 0);
    EXPECT_EQ(budget.inUse(), 0u);
}

// More than half of a process's buffer: two of these never fit at once.
constexpr size_t kLarge = 600 * 1024;

class TransactionBudgetIpcTest : public EchoServiceTest {
  protected:
    void SetUp() override {
        startEcho("zubo.test.IEcho/budget");
    }

    // kIncrement of x with `padding` bytes after the arguments (the service ignores them).
    binder_status_t increment(int32_t x, size_t padding, int32_t* answer) {
        std::vector<uint8_t> bytes(padding, 1);
        return call(
                echo.get(), kIncrement,
                [&](AParcel* p) {
                    binder_status_t s = AParcel_writeInt32(p, x);
                    if (s == STATUS_OK) s = AParcel_writeString(p, "", 0);
                    return s == STATUS_OK ? ndk::AParcel_writeVector(p, bytes) : s;
                },
                [answer](const AParcel* p) { return AParcel_readInt32(p, answer); });
    }

    // Asks for a reply of n bytes and keeps the reply parcel, as a caller still reading it would.
    binder_status_t keepReplyOf(int32_t n, ndk::ScopedAParcel* reply) {
        AParcel* in = nullptr;
        binder_status_t status = AIBinder_prepareTransaction(echo.get(), &in);
        if (status == STATUS_OK) status = AParcel_writeInt32(in, n);
        if (status != STATUS_OK) {
            AParcel_delete(in);
            return status;
        }
        AParcel* out = nullptr;
        status = AIBinder_transact(echo.get(), kReplySize, &in, &out, 0);
        reply->set(out);
        return status;
    }
};

TEST_F(TransactionBudgetIpcTest, ConcurrentRequestsShareTheServicesBuffer) {
    int pipeFds[2];
    ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
    ndk::ScopedFileDescriptor inside(pipeFds[0]);
    ndk::ScopedFileDescriptor signal(pipeFds[1]);
    // The first request stays in the service (kBlock never answers), holding its buffer space.
    auto held = std::async(std::launch::async, [&] {
        std::vector<uint8_t> bytes(kLarge, 2);
        return call(echo.get(), kBlock, [&](AParcel* p) {
            binder_status_t s = ndk::AParcel_writeData(p, signal);
            return s == STATUS_OK ? ndk::AParcel_writeVector(p, bytes) : s;
        });
    });
    struct pollfd pfd = {inside.get(), POLLIN, 0};
    ASSERT_EQ(poll(&pfd, 1, 20000), 1) << "the first request never reached the service";
    char byte = 0;
    ASSERT_EQ(read(inside.get(), &byte, 1), 1);

    int32_t answer = 0;
    EXPECT_EQ(increment(1, kLarge, &answer), STATUS_FAILED_TRANSACTION);
    // Only that request failed: smaller ones fit beside the held one, on the same connection.
    EXPECT_EQ(increment(41, 64 * 1024, &answer), STATUS_OK);
    EXPECT_EQ(answer, 42);
    EXPECT_EQ(AIBinder_ping(echo.get()), STATUS_OK);

    ASSERT_TRUE(ServiceLauncher::instance().kill(pid));
    ASSERT_EQ(held.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(held.get(), STATUS_DEAD_OBJECT);
}

TEST_F(TransactionBudgetIpcTest, RepliesShareTheCallersBuffer) {
    ndk::ScopedAParcel first;
    ASSERT_EQ(keepReplyOf(kLarge, &first), STATUS_OK);
    ndk::ScopedAParcel second;
    EXPECT_EQ(keepReplyOf(kLarge, &second), STATUS_FAILED_TRANSACTION);
    EXPECT_EQ(second.get(), nullptr);
    EXPECT_EQ(AIBinder_ping(echo.get()), STATUS_OK);
    // Once the first reply is freed, its space serves the next ones, again and again.
    first = ndk::ScopedAParcel();
    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        ndk::ScopedAParcel again;
        EXPECT_EQ(keepReplyOf(kLarge, &again), STATUS_OK);
    }
}

}  // namespace
