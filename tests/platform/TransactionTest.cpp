// Transactions between processes: parcel types, descriptors, binder objects, threads, limits.
#include <android/binder_manager.h>
#include <android/binder_parcel_utils.h>
#include <android/binder_process.h>
#include <binder_testing/binder_testing.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <limits>
#include <string>
#include <thread>

#include "EchoServiceTest.h"
#include "ServiceLauncher.h"
#include "TestService.h"

using namespace zubo::binder_test;
using zubo::testing::ServiceLauncher;

namespace {

// These tests send transactions from this process to an echo service in another one and check what
// comes back. The fixture starts the service before each test, and the tests then use the
// inherited `echo` proxy and `pid`. Most go through `call`, giving it a transaction code, a
// function that writes the arguments and, where a reply matters, one that reads it; both pass on
// the first failing status. Tests that lend the service a binder watch it through a
// `CallbackState`, whose counters tell when the object was called and destroyed.
class TransactionTest : public EchoServiceTest {
  protected:
    void SetUp() override {
        startEcho("zubo.test.IEcho/tx");
    }
};

// Picks values at the edges: integer limits, text outside ASCII, bytes with the top bit set, an
// empty string inside a list. 1.5 and -2.25 are exact in binary, so comparing with == after the
// trip is sound.
Values sampleValues() {
    Values v;
    v.i32 = std::numeric_limits<int32_t>::min();
    v.i64 = std::numeric_limits<int64_t>::max();
    v.flag = true;
    v.ch = u'\u00e9';
    v.f = 1.5f;
    v.d = -2.25;
    // The bytes are UTF-8. A hex escape swallows every hex digit after it, so it matters that `l`
    // and `r` follow here: a letter from a to f would become part of the escape.
    v.text = "h\xc3\xa9llo/w\xc3\xb6rld";
    v.maybeText = std::nullopt;
    v.bytes = {0, 1, 2, 0xff, 0x80};
    v.signedBytes = {-128, -1, 0, 127};
    v.ints = {1, -2, 3};
    v.longs = {std::numeric_limits<int64_t>::min(), 0, 7};
    v.flags = {true, false, true};
    v.texts = {"", "a", "bc"};
    v.maybeBytes = std::nullopt;
    v.point = Point{3, -4, "p"};
    v.maybePoint = Point{5, 6, ""};
    v.points = {Point{1, 2, "one"}, Point{-1, -2, "minus one"}};
    return v;
}

TEST_F(TransactionTest, EveryParcelTypeRoundTrips) {
    Values empty;
    Values full = sampleValues();
    Values mixed = sampleValues();
    // Present but empty, where `full` has nullopt: the two cases together exercise both states of
    // an optional, which must not be confused.
    mixed.maybeText = "";
    mixed.maybeBytes = std::vector<uint8_t>{};
    mixed.maybePoint = std::nullopt;
    // 65,539 bytes is three more than a multiple of four. Parcels keep their data aligned to four
    // bytes, so one byte of padding has to be written and skipped again.
    mixed.bytes.assign(64 * 1024 + 3, 0xa5);
    for (const Values& sent : {empty, full, mixed}) {
        // A new object for each case, so that nothing read in an earlier round can hide a field
        // that was not read.
        Values received;
        ASSERT_EQ(call(
                          echo.get(), kEchoValues,
                          [&sent](AParcel* p) { return sent.writeToParcel(p); },
                          [&received](const AParcel* p) { return received.readFromParcel(p); }),
                  STATUS_OK);
        EXPECT_TRUE(received == sent);
    }
}

TEST_F(TransactionTest, DescriptorsCrossAsTheSameOpenFile) {
    char path[] = "/tmp/zubo-binder-fd-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // The file lives on while a descriptor is open, so nothing is left behind if a later check
    // fails. With the name gone, device and inode numbers are what identify it.
    unlink(path);
    // This leaves the file offset at 6. A descriptor passed to another process shares that offset,
    // so reading from the current position would find the end of the file, not "client".
    ASSERT_EQ(write(fd, "client", 6), 6);
    struct stat own = {};
    ASSERT_EQ(fstat(fd, &own), 0);

    int64_t dev = 0, ino = 0;
    std::string content;
    ndk::ScopedFileDescriptor back;
    // Takes ownership of `fd`, which must not be closed by hand from here on.
    ndk::ScopedFileDescriptor sent(fd);
    ASSERT_EQ(call(
                      echo.get(), kFdInfo,
                      [&sent](AParcel* p) { return ndk::AParcel_writeData(p, sent); },
                      [&](const AParcel* p) {
                          // The reads have to follow the order of the reply: device, inode,
                          // content, descriptor. The first failure skips the rest and becomes the
                          // result.
                          binder_status_t s = ndk::AParcel_readData(p, &dev);
                          if (s == STATUS_OK) s = ndk::AParcel_readData(p, &ino);
                          if (s == STATUS_OK) s = ndk::AParcel_readData(p, &content);
                          if (s == STATUS_OK) s = ndk::AParcel_readData(p, &back);
                          return s;
                      }),
              STATUS_OK);
    // The service saw our open file...
    EXPECT_EQ(dev, static_cast<int64_t>(own.st_dev));
    EXPECT_EQ(ino, static_cast<int64_t>(own.st_ino));
    EXPECT_EQ(content, "client");
    // ...we kept our own descriptor, and the one sent back is a new one to the same file.
    EXPECT_NE(fcntl(sent.get(), F_GETFD), -1);
    ASSERT_GE(back.get(), 0);
    EXPECT_NE(back.get(), sent.get());
    // Without close-on-exec, a program executed later by this process would inherit the received
    // descriptor.
    EXPECT_NE(fcntl(back.get(), F_GETFD) & FD_CLOEXEC, 0);
    struct stat returned = {};
    ASSERT_EQ(fstat(back.get(), &returned), 0);
    EXPECT_EQ(returned.st_ino, own.st_ino);
    // A write through one descriptor must show through the other: "S" replaces the "c" of
    // "client". pwrite and pread take an explicit position, so the shared offset plays no part.
    ASSERT_EQ(pwrite(back.get(), "S", 1, 0), 1);
    char first = 0;
    ASSERT_EQ(pread(sent.get(), &first, 1, 0), 1);
    EXPECT_EQ(first, 'S');
}

TEST_F(TransactionTest, BinderSentToTheServiceCallsBackToTheOriginal) {
    // Declared before the binder that refers to it: locals are destroyed in reverse order, so the
    // state outlives our reference even when an ASSERT returns early.
    CallbackState state;
    ndk::SpAIBinder callback = newCallback(&state);
    int32_t answer = 0;
    ASSERT_EQ(call(
                      echo.get(), kCallBack,
                      [&](AParcel* p) {
                          binder_status_t s = ndk::AParcel_writeData(p, callback);
                          return s == STATUS_OK ? AParcel_writeInt32(p, 7) : s;
                      },
                      [&](const AParcel* p) { return AParcel_readInt32(p, &answer); }),
              STATUS_OK);
    // The 7 that was sent comes back with 1000 added.
    EXPECT_EQ(answer, 1007);
    EXPECT_EQ(state.called.count(), 1);
    {
        std::lock_guard<std::mutex> guard(state.lock);
        EXPECT_TRUE(state.sawTransaction);
        EXPECT_EQ(state.callerPid, pid);
    }
    // The service dropped its proxy: once ours goes, the object goes.
    callback = ndk::SpAIBinder();
    // The other process gives up its reference in its own time, so this waits for the destruction
    // instead of reading the counter at once.
    EXPECT_TRUE(state.destroyed.waitFor(1));
}

TEST_F(TransactionTest, BinderHeldByTheServiceLivesUntilItIsDropped) {
    CallbackState state;
    {
        // The inner block ends our own reference, leaving only the one the service took through
        // kHold.
        ndk::SpAIBinder callback = newCallback(&state);
        ASSERT_EQ(call(echo.get(), kHold,
                       [&](AParcel* p) { return ndk::AParcel_writeData(p, callback); }),
                  STATUS_OK);
    }
    // Our last reference is gone; the service's keeps the object alive.
    ASSERT_EQ(call(echo.get(), kIdentity, nullptr), STATUS_OK);
    // The completed kIdentity round trip before this gives a premature release a chance to show
    // up.
    EXPECT_EQ(state.destroyed.count(), 0);
    ASSERT_EQ(call(echo.get(), kDrop, nullptr), STATUS_OK);
    EXPECT_TRUE(state.destroyed.waitFor(1));
}

TEST_F(TransactionTest, BinderHeldByTheServiceIsReleasedWhenTheServiceDies) {
    CallbackState state;
    {
        ndk::SpAIBinder callback = newCallback(&state);
        ASSERT_EQ(call(echo.get(), kHold,
                       [&](AParcel* p) { return ndk::AParcel_writeData(p, callback); }),
                  STATUS_OK);
    }
    EXPECT_EQ(state.destroyed.count(), 0);
    // No kDrop is sent, so the reference can be given back only as a result of the process's
    // death.
    ASSERT_TRUE(ServiceLauncher::instance().kill(pid));
    EXPECT_TRUE(state.destroyed.waitFor(1));
}

TEST_F(TransactionTest, OwnProxySentBackArrivesAsTheSameObject) {
    CallbackState state;
    ndk::SpAIBinder callback = newCallback(&state);
    ASSERT_EQ(call(echo.get(), kHold,
                   [&](AParcel* p) { return ndk::AParcel_writeData(p, callback); }),
              STATUS_OK);
    // A proxy of the service's own object, passed back to it, is its local object there:
    // kNested with depth 0 just answers.
    int32_t result = -1;
    ASSERT_EQ(call(
                      echo.get(), kNested,
                      [&](AParcel* p) {
                          binder_status_t s = ndk::AParcel_writeData(p, echo);
                          return s == STATUS_OK ? AParcel_writeInt32(p, 0) : s;
                      },
                      [&](const AParcel* p) { return AParcel_readInt32(p, &result); }),
              STATUS_OK);
    // `result` started at -1, so the 0 must have been read from the reply.
    EXPECT_EQ(result, 0);
    callback = ndk::SpAIBinder();
    // Dropping our reference is not enough here, because the service still has the one from kHold.
    ASSERT_EQ(call(echo.get(), kDrop, nullptr), STATUS_OK);
    EXPECT_TRUE(state.destroyed.waitFor(1));
}

TEST_F(TransactionTest, ManyThreadsOverOneConnectionEachGetTheirOwnReply) {
    constexpr int kThreads = 8;
    constexpr int kCalls = 100;
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++) {
        // `t` is captured by value because the loop goes on changing it. The rest is captured by
        // reference, which holds only because all threads are joined before those locals end.
        threads.emplace_back([&, t] {
            for (int i = 0; i < kCalls; i++) {
                // With fewer than 1000 calls per thread, no two calls share a number: thread 3,
                // call 42 sends 3042 and must get 3043. A reply delivered to the wrong thread
                // therefore shows up in both the number and the text.
                int32_t x = t * 1000 + i;
                std::string s = "thread " + std::to_string(t) + " call " + std::to_string(i);
                int32_t answer = 0;
                std::string echoed;
                binder_status_t status = call(
                        echo.get(), kIncrement,
                        [&](AParcel* p) {
                            binder_status_t st = AParcel_writeInt32(p, x);
                            return st == STATUS_OK ? ndk::AParcel_writeString(p, s) : st;
                        },
                        [&](const AParcel* p) {
                            binder_status_t st = AParcel_readInt32(p, &answer);
                            return st == STATUS_OK ? ndk::AParcel_readString(p, &echoed) : st;
                        });
                // Mismatches are counted and checked after the join, since an ASSERT in here would
                // leave only this lambda, not the test.
                if (status != STATUS_OK || answer != x + 1 || echoed != s) wrong++;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST_F(TransactionTest, ServicePoolGrowsSoConcurrentCallsAllRun) {
    // Each call waits inside the service until four are inside at once.
    constexpr int kCallers = 4;
    std::atomic<int> reached{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kCallers; t++) {
        threads.emplace_back([&] {
            bool ok = false;
            // The 4 written here is the number of calls the barrier waits for and must be kept in
            // step with `kCallers`; with fewer callers it would not fill.
            if (call(
                        echo.get(), kBarrier, [](AParcel* p) { return AParcel_writeInt32(p, 4); },
                        [&](const AParcel* p) { return AParcel_readBool(p, &ok); }) == STATUS_OK &&
                ok) {
                reached++;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(reached.load(), kCallers);
}

TEST_F(TransactionTest, NestedCallbacksThatCallTheServiceAgainDoNotDeadlock) {
    CallbackState state;
    ndk::SpAIBinder callback = newCallback(&state);
    {
        std::lock_guard<std::mutex> guard(state.lock);
        // Set before the first call, so that the callback has a service to call back into. The
        // lock is needed because other threads may use the state.
        state.service = echo;
    }
    for (int32_t depth : {1, 3, 6}) {
        int32_t result = -1;
        ASSERT_EQ(call(
                          echo.get(), kNested,
                          [&](AParcel* p) {
                              binder_status_t s = ndk::AParcel_writeData(p, callback);
                              return s == STATUS_OK ? AParcel_writeInt32(p, depth) : s;
                          },
                          [&](const AParcel* p) { return AParcel_readInt32(p, &result); }),
                  STATUS_OK);
        // Each level adds two, so depths 1, 3 and 6 give 2, 6 and 12.
        EXPECT_EQ(result, 2 * depth);
    }
    {
        std::lock_guard<std::mutex> guard(state.lock);
        // The state holds a reference of its own to the service's proxy; this gives it up before
        // the callback is released.
        state.service = ndk::SpAIBinder();
    }
    callback = ndk::SpAIBinder();
    EXPECT_TRUE(state.destroyed.waitFor(1));
}

TEST_F(TransactionTest, OverLimitTransactionFailsAndTheConnectionStaysUsable) {
    struct Case {
        // Counts the payload alone; the other arguments need room too. The limit is 1,048,576 -
        // 8,192 = 1,040,384 bytes. The third case, 1,044,480, is under 1 MiB yet over the limit,
        // while the last, 1,032,192, leaves 8,192 bytes for the rest.
        size_t bytes;
        binder_status_t expected;
    };
    // A process's whole transaction buffer is 1 MiB less two pages (see TransactionBudgetTest).
    const Case cases[] = {
            {1024 * 1024 + 1, STATUS_FAILED_TRANSACTION},
            {4 * 1024 * 1024, STATUS_FAILED_TRANSACTION},
            {1024 * 1024 - 4096, STATUS_FAILED_TRANSACTION},
            {1024 * 1024 - 16 * 1024, STATUS_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        std::vector<uint8_t> payload(c.bytes, 1);
        int32_t answer = 0;
        // EXPECT, not ASSERT, so that the remaining sizes still run after a mismatch.
        EXPECT_EQ(call(
                          echo.get(), kIncrement,
                          [&](AParcel* p) {
                              // The payload rides after the arguments, which the service ignores.
                              binder_status_t s = AParcel_writeInt32(p, 1);
                              if (s == STATUS_OK) s = AParcel_writeString(p, "", 0);
                              return s == STATUS_OK ? ndk::AParcel_writeVector(p, payload) : s;
                          },
                          [&](const AParcel* p) { return AParcel_readInt32(p, &answer); }),
                  c.expected);
        EXPECT_TRUE(AIBinder_isAlive(echo.get()));
        EXPECT_EQ(AIBinder_ping(echo.get()), STATUS_OK);
    }
    // A reply over the limit fails the same way.
    EXPECT_EQ(call(echo.get(), kReplySize,
                   [](AParcel* p) { return AParcel_writeInt32(p, 2 * 1024 * 1024); }),
              STATUS_FAILED_TRANSACTION);
    // The request before this carried just one int, so it was the 2 MiB reply that broke the
    // limit, and that must not cost the connection either.
    EXPECT_EQ(AIBinder_ping(echo.get()), STATUS_OK);
}

TEST_F(TransactionTest, PrepareTransactionOverwritesWhateverInHeld) {
    // A caller's stale or uninitialised pointer is neither read nor freed.
    AParcel* const stale = reinterpret_cast<AParcel*>(uintptr_t{0x10});
    AParcel* in = stale;
    ASSERT_EQ(AIBinder_prepareTransaction(echo.get(), &in), STATUS_OK);
    ASSERT_NE(in, stale);
    ASSERT_EQ(AParcel_writeInt32(in, 41), STATUS_OK);
    ASSERT_EQ(AParcel_writeString(in, "x", 1), STATUS_OK);
    AParcel* out = nullptr;
    // The call consumes `in` and hands over `out`, which the caller has to free; `reply` does so
    // on every path.
    ASSERT_EQ(AIBinder_transact(echo.get(), kIncrement, &in, &out, 0), STATUS_OK);
    ndk::ScopedAParcel reply(out);
    AStatus* remote = nullptr;
    // The status header comes first in the reply and has to be read before the result. The status
    // object it yields is ours to delete, hence the ScopedAStatus.
    ASSERT_EQ(AParcel_readStatusHeader(reply.get(), &remote), STATUS_OK);
    EXPECT_TRUE(ndk::ScopedAStatus(remote).isOk());
    int32_t answer = 0;
    EXPECT_EQ(AParcel_readInt32(reply.get(), &answer), STATUS_OK);
    EXPECT_EQ(answer, 42);
}

TEST_F(TransactionTest, TransactRefusesMisuse) {
    // A parcel prepared for another binder.
    CallbackState state;
    ndk::SpAIBinder other = newCallback(&state);
    AParcel* in = nullptr;
    ASSERT_EQ(AIBinder_prepareTransaction(other.get(), &in), STATUS_OK);
    AParcel* out = nullptr;
    EXPECT_EQ(AIBinder_transact(echo.get(), kIdentity, &in, &out, 0), STATUS_BAD_VALUE);
    EXPECT_EQ(in, nullptr);  // consumed all the same
    other = ndk::SpAIBinder();
    // Checked without waiting: this binder never left the process, so its last release destroys it
    // on the spot. It also shows that the refused parcel kept no reference to it.
    EXPECT_EQ(state.destroyed.count(), 1);
    // Codes outside the user range, and unknown codes.
    ASSERT_EQ(AIBinder_prepareTransaction(echo.get(), &in), STATUS_OK);
    // User codes start at FIRST_CALL_TRANSACTION, which is 1, so 0 lies just below the range.
    EXPECT_EQ(AIBinder_transact(echo.get(), 0, &in, &out, 0), STATUS_UNKNOWN_TRANSACTION);
    // This is the highest code in the user range, so it is valid to send but is one the service
    // does not know.
    EXPECT_EQ(call(echo.get(), LAST_CALL_TRANSACTION, nullptr), STATUS_UNKNOWN_TRANSACTION);
}

}  // namespace
