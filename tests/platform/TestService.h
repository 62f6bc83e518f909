// The test interface used by the binder stand-in's cross-process tests: an echo service,
// a client-side callback object, and helpers to call them.
#pragma once

#include <android/binder_auto_utils.h>
#include <android/binder_ibinder.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace zubo::binder_test {

constexpr const char* kEchoDescriptor = "zubo.test.IEcho";
constexpr const char* kOtherDescriptor = "zubo.test.IOther";
constexpr const char* kCallbackDescriptor = "zubo.test.ICallback";

// Echo service transactions.
enum EchoCode : transaction_code_t {
    kEchoValues = FIRST_CALL_TRANSACTION,  // Values -> Values
    kFdInfo,                               // fd -> dev, ino, content, a dup of the fd
    kCallBack,       // binder, int32 x -> what binder's kCallbackPing(x) answered
    kHold,           // binder -> (keeps it)
    kDrop,           // -> (drops what it kept)
    kIdentity,       // -> own pid, calling uid, calling pid, handling-transaction flag
    kNested,         // callback, int32 depth -> 2 * depth, by calling back and forth
    kBlock,          // fd -> writes a byte to fd, then never answers
    kFdCount,        // -> number of open descriptors of the service
    kReplySize,      // int32 n -> byte vector of n bytes
    kIncrement,      // int32 x, string s -> x + 1, s
    kBarrier,        // int32 n -> true once n callers were inside at the same time
    kRuntimeErrors,  // -> the binder runtime's error lines so far, joined by '\n'
    kCount,          // -> (counts the call; meant to be sent oneway)
    kCounted,        // -> int32 calls of kCount so far
    kLimitFds,       // int32 n -> (the service may open n more descriptors; n < 0: no limit)
    kStallTimeout,   // int32 ms -> (the service's runtime gives up on stalled peers after ms)
    // callback, int32 n, int32 bytes -> int32: n oneway kCallbackCount calls of bytes, then one
    // oneway kCallbackPing of as many bytes, last
    kFlood,
    kLogged,       // string s -> true once the process logged a line containing s (waits, with a
                   // deadline; false if it never does or the process captures no log)
    kFailAccepts,  // int32 error, int32 n -> the process's next n accept4() calls fail with error
};

// Callback transactions (objects living in the test process).
enum CallbackCode : transaction_code_t {
    kCallbackPing = FIRST_CALL_TRANSACTION,  // int32 x -> x + 1000
    kCallbackNested,                         // int32 depth -> service kNested(depth - 1) + 1
    kCallbackCount,                          // bytes -> (counts the call)
};

struct Point {
    int32_t x = 0;
    int64_t y = 0;
    std::string label;

    bool operator==(const Point& other) const {
        return x == other.x && y == other.y && label == other.label;
    }
    binder_status_t writeToParcel(AParcel* parcel) const;
    binder_status_t readFromParcel(const AParcel* parcel);
};

// Every parcel type the interface carries, for round trips.
struct Values {
    int32_t i32 = 0;
    int64_t i64 = 0;
    bool flag = false;
    char16_t ch = 0;
    float f = 0;
    double d = 0;
    std::string text;
    std::optional<std::string> maybeText;
    std::vector<uint8_t> bytes;
    std::vector<int8_t> signedBytes;
    std::vector<int32_t> ints;
    std::vector<int64_t> longs;
    std::vector<bool> flags;
    std::vector<std::string> texts;
    std::optional<std::vector<uint8_t>> maybeBytes;
    Point point;
    std::optional<Point> maybePoint;
    std::vector<Point> points;

    bool operator==(const Values& other) const;
    binder_status_t writeToParcel(AParcel* parcel) const;
    binder_status_t readFromParcel(const AParcel* parcel);
};

const AIBinder_Class* echoClass();
const AIBinder_Class* otherClass();
const AIBinder_Class* callbackClass();

// A new echo service object (local). Its dump handler writes "dump of pid N, K arguments", then
// each argument in brackets on a line; the argument "fail" makes it return STATUS_BAD_VALUE.
ndk::SpAIBinder newEchoService();
// A new object of the other interface.
ndk::SpAIBinder newOtherService();

// Publishes an echo (or other) service under name and serves forever. For service mains. The
// service process keeps its log lines for kLogged and kRuntimeErrors.
int serveEcho(const std::string& name, uint32_t maxThreads);

int serveOther(const std::string& name);

// Runs one transaction: write fills the parcel, read takes the reply.
binder_status_t call(AIBinder* binder, transaction_code_t code,
                     const std::function<binder_status_t(AParcel*)>& write,
                     const std::function<binder_status_t(const AParcel*)>& read = nullptr,
                     binder_flags_t flags = 0);

// Looks up the echo service (waiting for it) and checks its interface.
ndk::SpAIBinder waitForEcho(const std::string& name);

// Runs f on a thread of its own. Unlike std::async's, the future does not wait for f when it
// goes: a test that fails while f still waits (for a service, say) fails instead of hanging.
// f must own what it uses.
template <typename F>
std::future<std::invoke_result_t<F>> detachedAsync(F f) {
    std::packaged_task<std::invoke_result_t<F>()> task(std::move(f));
    std::future<std::invoke_result_t<F>> result = task.get_future();
    std::thread(std::move(task)).detach();
    return result;
}

// Looks at ready() every few milliseconds until it holds (true) or patience runs out (false).
template <typename Ready>
bool eventually(const Ready& ready, std::chrono::milliseconds patience = std::chrono::seconds(30)) {
    auto deadline = std::chrono::steady_clock::now() + patience;
    while (!ready()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// A counter that tests wait on with a deadline.
class Event {
  public:
    void signal();
    int count();
    // True once count() >= n, false if the deadline passes first.
    bool waitFor(int n, std::chrono::milliseconds timeout = std::chrono::seconds(20));

  private:
    std::mutex lock;
    std::condition_variable changed;
    int signals = 0;
};

// The callback object: a local binder whose calls and destruction tests observe.
struct CallbackState {
    Event destroyed;
    Event called;
    std::mutex lock;
    bool sawTransaction = false;  // AIBinder_isHandlingTransaction() during a call
    pid_t callerPid = 0;
    ndk::SpAIBinder service;      // what kCallbackNested calls
    std::atomic<int> counted{0};  // kCallbackCount calls
};
// A new callback object reporting to state (which must outlive it).
ndk::SpAIBinder newCallback(CallbackState* state);

// A death recipient whose notice counts itself in the std::atomic<int> it is linked with (the
// cookie).
ndk::ScopedAIBinder_DeathRecipient newCountingRecipient();

// Open descriptors of this process: how many, and which.
int openFdCount();
std::set<int> openFds();

}  // namespace zubo::binder_test
