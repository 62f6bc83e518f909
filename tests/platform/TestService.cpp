// The test interface's service and callback objects.
#include "TestService.h"

#include <android/binder_manager.h>
#include <android/binder_parcel_utils.h>
#include <android/binder_process.h>
#include <android/log.h>
#include <binder_testing/binder_testing.h>
#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "AcceptFaults.h"
#include "LogCapture.h"

namespace zubo::binder_test {

namespace {

// Implements the test interfaces by hand on the NDK binder calls, both the handlers that serve
// transactions and call(), which sends them. A handler that replies reads its arguments, then
// writes an ok status header and the results; call() reads the header first and then hands the
// parcel to its reader, so the two sides must keep the same order. writeAll() and readAll() chain
// the parcel calls and stop at the first failure. Binder threads of a service process share
// echoState(), while a callback object works on the CallbackState its creator passed in and still
// owns.
template <typename... T>
binder_status_t writeAll(AParcel* parcel, const T&... values) {
    binder_status_t status = STATUS_OK;
    ((status = status == STATUS_OK ? ndk::AParcel_writeData(parcel, values) : status), ...);
    return status;
}

// The fold runs left to right, so values are read in argument order. After a failure the rest are
// skipped: if the second of three fails, the third target keeps its old value.
template <typename... T>
binder_status_t readAll(const AParcel* parcel, T*... values) {
    binder_status_t status = STATUS_OK;
    ((status = status == STATUS_OK ? ndk::AParcel_readData(parcel, values) : status), ...);
    return status;
}

// Must come before any result in a reply, because call() reads a status header before it lets its
// reader touch the parcel.
binder_status_t writeOk(AParcel* out) {
    ndk::ScopedAStatus ok = ndk::ScopedAStatus::ok();
    return AParcel_writeStatusHeader(out, ok.get());
}

// State of the echo service process.
struct EchoState {
    // Atomic because kCount handlers may run on several binder threads and do not take the lock.
    std::atomic<int32_t> counted{0};
    struct rlimit openLimit {};  // as it was before kLimitFds
    // Guards held, inside and maxInside, and is the mutex that waits on changed use.
    std::mutex lock;
    std::condition_variable changed;
    // The strong reference taken by kHold. It keeps the client's object alive until kDrop or until
    // another kHold replaces it.
    ndk::SpAIBinder held;
    int inside = 0;
    // The highest value inside has reached; it never goes down, and kBarrier relies on that.
    int maxInside = 0;
    // Set by serveEcho() only. It stays null where an echo object is made in another way, so the
    // handlers check it before use.
    std::unique_ptr<zubo::testing::LogCapture> log;
};

// Created on first use and never deleted, so binder threads still running while the process exits
// do not meet a destroyed object.
EchoState& echoState() {
    static EchoState* state = new EchoState();
    return *state;
}

// An error returned from here fails the transaction itself, which is different from a status
// header that carries an error. Arguments are read before the header is written, so a malformed
// request gets no ok reply.
binder_status_t onEchoTransact(AIBinder* /*binder*/, transaction_code_t code, const AParcel* in,
                               AParcel* out) {
    binder_status_t status = STATUS_OK;
    switch (code) {
        case kEchoValues: {
            Values values;
            if ((status = values.readFromParcel(in)) != STATUS_OK) return status;
            if ((status = writeOk(out)) != STATUS_OK) return status;
            return values.writeToParcel(out);
        }
        case kFdInfo: {
            ndk::ScopedFileDescriptor fd;
            if ((status = readAll(in, &fd)) != STATUS_OK) return status;
            struct stat st = {};
            if (fstat(fd.get(), &st) != 0) return STATUS_BAD_VALUE;
            char buffer[256] = {};
            // Reads from offset 0 without moving the file position, which a received descriptor
            // shares with the sender's. At most 255 bytes are taken, and a failed read, as on a
            // pipe, gives an empty string.
            ssize_t n = pread(fd.get(), buffer, sizeof(buffer) - 1, 0);
            std::string content(buffer, n > 0 ? static_cast<size_t>(n) : 0);
            if ((status = writeOk(out)) != STATUS_OK) return status;
            // Device and inode let the caller tell whether the same file arrived, and the
            // descriptor itself is sent back last.
            return writeAll(out, static_cast<int64_t>(st.st_dev), static_cast<int64_t>(st.st_ino),
                            content, fd);
        }
        case kCallBack: {
            ndk::SpAIBinder callback;
            int32_t x = 0;
            if ((status = readAll(in, &callback, &x)) != STATUS_OK) return status;
            // A binder read from a parcel needs a class before call() can prepare a transaction on
            // it. This also rejects an object of another interface.
            if (!AIBinder_associateClass(callback.get(), callbackClass())) return STATUS_BAD_TYPE;
            int32_t answer = 0;
            // Runs while the caller's own transaction is still open. The ok header is written only
            // afterwards, so a failing callback fails this transaction too.
            status = call(
                    callback.get(), kCallbackPing, [x](AParcel* p) { return writeAll(p, x); },
                    [&answer](const AParcel* p) { return readAll(p, &answer); });
            if (status != STATUS_OK) return status;
            if ((status = writeOk(out)) != STATUS_OK) return status;
            return writeAll(out, answer);
        }
        case kHold: {
            ndk::SpAIBinder binder;
            if ((status = readAll(in, &binder)) != STATUS_OK) return status;
            {
                std::lock_guard<std::mutex> guard(echoState().lock);
                echoState().held = binder;
            }
            return writeOk(out);
        }
        case kDrop: {
            ndk::SpAIBinder dropped;
            {
                std::lock_guard<std::mutex> guard(echoState().lock);
                // Moves the reference out under the lock but releases it when dropped leaves the
                // case, after the lock is free, so whatever the release sets off does not run with
                // the lock held.
                dropped = std::move(echoState().held);
            }
            return writeOk(out);
        }
        case kIdentity: {
            if ((status = writeOk(out)) != STATUS_OK) return status;
            return writeAll(out, static_cast<int32_t>(getpid()),
                            static_cast<int32_t>(AIBinder_getCallingUid()),
                            static_cast<int32_t>(AIBinder_getCallingPid()),
                            AIBinder_isHandlingTransaction());
        }
        case kNested: {
            ndk::SpAIBinder callback;
            int32_t depth = 0;
            if ((status = readAll(in, &callback, &depth)) != STATUS_OK) return status;
            int32_t result = 0;
            // Service and callback call each other in turn, and each adds one on the way back.
            // Depth 0 answers 0; depth 2 goes callback(2), service(1), callback(1), service(0) and
            // comes back as 4.
            if (depth > 0) {
                if (!AIBinder_associateClass(callback.get(), callbackClass())) {
                    return STATUS_BAD_TYPE;
                }
                status = call(
                        callback.get(), kCallbackNested,
                        [depth](AParcel* p) { return writeAll(p, depth); },
                        [&result](const AParcel* p) { return readAll(p, &result); });
                if (status != STATUS_OK) return status;
                result += 1;
            }
            if ((status = writeOk(out)) != STATUS_OK) return status;
            return writeAll(out, result);
        }
        case kBlock: {
            ndk::ScopedFileDescriptor fd;
            if ((status = readAll(in, &fd)) != STATUS_OK) return status;
            char byte = 'b';
            // The byte tells the caller that the handler is now running, since no reply will ever
            // say so.
            if (write(fd.get(), &byte, 1) != 1) return STATUS_BAD_VALUE;
            std::unique_lock<std::mutex> guard(echoState().lock);
            // The predicate is never true, so a notification from kBarrier only wakes this thread
            // to sleep again. It stays occupied until the process ends, but the mutex is free
            // while it waits.
            echoState().changed.wait(guard, [] { return false; });
            return STATUS_OK;
        }
        case kRuntimeErrors: {
            std::string errors;
            // Without a capture the answer is an empty string, the same as when no error was
            // logged.
            if (echoState().log != nullptr) {
                for (const auto& line : echoState().log->lines("binder_ndk")) {
                    if (line.priority == ANDROID_LOG_ERROR) errors += line.message + "\n";
                }
            }
            if ((status = writeOk(out)) != STATUS_OK) return status;
            return writeAll(out, errors);
        }
        case kCount:
            echoState().counted++;
            return writeOk(out);
        case kFlood: {
            ndk::SpAIBinder callback;
            int32_t n = 0, bytes = 0;
            if ((status = readAll(in, &callback, &n, &bytes)) != STATUS_OK) return status;
            // Nested in this call, so it needs no thread of the caller's pool.
            if (!AIBinder_associateClass(callback.get(), callbackClass())) return STATUS_BAD_TYPE;
            const std::vector<uint8_t> payload(static_cast<size_t>(bytes), 0x5a);
            int32_t sent = 0;
            // Runs n + 1 times: n kCallbackCount calls, then one kCallbackPing to mark the end.
            // With n = 3, i takes 0, 1 and 2 for the counts and 3 for the ping.
            for (int32_t i = 0; i <= n; i++) {
                // The callback reads an int first, and here that is the length written in front of
                // the payload. One-way calls have no reply, hence the null reader.
                if (call(
                            callback.get(), i < n ? kCallbackCount : kCallbackPing,
                            [&](AParcel* p) { return ndk::AParcel_writeVector(p, payload); },
                            nullptr, FLAG_ONEWAY) == STATUS_OK) {
                    sent++;
                }
            }
            if ((status = writeOk(out)) != STATUS_OK) return status;
            // Takes off the closing ping: with n = 3 and all four calls accepted, the answer is 3.
            return writeAll(out, sent - 1);
        }
        case kCounted:
            if ((status = writeOk(out)) != STATUS_OK) return status;
            return writeAll(out, echoState().counted.load());
        case kLimitFds: {
            int32_t n = 0;
            if ((status = readAll(in, &n)) != STATUS_OK) return status;
            struct rlimit limit = {};
            getrlimit(RLIMIT_NOFILE, &limit);
            // Saves the limit only on first use, recognised by the zero rlim_max. Later calls may
            // find a limit already lowered here, which must not replace the saved one.
            if (echoState().openLimit.rlim_max == 0) echoState().openLimit = limit;
            // A negative n restores the saved soft limit. Otherwise n more descriptors fit: with 0
            // to 9 open and n = 2 the limit is 12, so 10 and 11 can still be opened. The hard
            // limit stays as it is, so raising the soft one again needs no privilege.
            limit.rlim_cur =
                    n < 0 ? echoState().openLimit.rlim_cur : static_cast<rlim_t>(openFdCount() + n);
            if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return STATUS_UNKNOWN_ERROR;
            return writeOk(out);
        }
        case kStallTimeout: {
            int32_t ms = 0;
            if ((status = readAll(in, &ms)) != STATUS_OK) return status;
            ABinderTesting_setStallTimeoutMs(ms);
            return writeOk(out);
        }
        case kFdCount: {
            if ((status = writeOk(out)) != STATUS_OK) return status;
            return writeAll(out, static_cast<int32_t>(openFdCount()));
        }
        case kReplySize: {
            int32_t n = 0;
            if ((status = readAll(in, &n)) != STATUS_OK) return status;
            if ((status = writeOk(out)) != STATUS_OK) return status;
            // n counts payload bytes only; the reply is larger by the status header and the
            // array's length.
            return writeAll(out, std::vector<uint8_t>(static_cast<size_t>(n), 0x5a));
        }
        case kIncrement: {
            int32_t x = 0;
            std::string s;
            if ((status = readAll(in, &x, &s)) != STATUS_OK) return status;
            if ((status = writeOk(out)) != STATUS_OK) return status;
            return writeAll(out, x + 1, s);
        }
        case kBarrier: {
            int32_t n = 0;
            if ((status = readAll(in, &n)) != STATUS_OK) return status;
            EchoState& state = echoState();
            bool reached;
            {
                std::unique_lock<std::mutex> guard(state.lock);
                state.inside++;
                // Waiters test this peak and not inside. With n = 3, the third arrival wakes the
                // others, but the first to leave brings inside back to 2, and a late waker testing
                // inside would sleep on. As the peak is never reset, a later barrier with no
                // larger n passes at once.
                state.maxInside = std::max(state.maxInside, state.inside);
                state.changed.notify_all();
                // The wait gives up the lock so that other handlers can enter. After 20 seconds
                // without n handlers inside together, the answer is false.
                reached = state.changed.wait_for(guard, std::chrono::seconds(20),
                                                 [&] { return state.maxInside >= n; });
                state.inside--;
            }
            if ((status = writeOk(out)) != STATUS_OK) return status;
            return writeAll(out, reached);
        }
        case kLogged: {
            std::string text;
            if ((status = readAll(in, &text)) != STATUS_OK) return status;
            zubo::testing::LogCapture* log = echoState().log.get();
            // Waits rather than looking once, since the line may be logged only after this request
            // arrives. Without a capture the answer is false at once.
            bool seen = log != nullptr &&
                        log->waitFor(
                                   [&text](const zubo::testing::LogLine& line) {
                                       return line.message.find(text) != std::string::npos;
                                   },
                                   std::chrono::seconds(20))
                                .has_value();
            if ((status = writeOk(out)) != STATUS_OK) return status;
            return writeAll(out, seen);
        }
        case kFailAccepts: {
            int32_t error = 0, count = 0;
            if ((status = readAll(in, &error, &count)) != STATUS_OK) return status;
            failNextAccepts(error, count);
            return writeOk(out);
        }
        default:
            return STATUS_UNKNOWN_TRANSACTION;
    }
}

// Accepts every code and ignores the arguments. What sets this service apart for the tests is its
// descriptor.
binder_status_t onOtherTransact(AIBinder*, transaction_code_t, const AParcel*, AParcel* out) {
    return writeOk(out);
}

// "dump of pid N, 2 arguments", then each argument in brackets on a line of its own; the
// argument "fail" makes it fail with STATUS_BAD_VALUE after writing.
binder_status_t onEchoDump(AIBinder*, int fd, const char** args, uint32_t numArgs) {
    std::string text = "dump of pid " + std::to_string(getpid()) + ", " + std::to_string(numArgs) +
                       " arguments\n";
    bool fail = false;
    for (uint32_t i = 0; i < numArgs; ++i) {
        text += "[" + std::string(args[i]) + "]\n";
        // Once set, the flag stays set, so "fail" counts in any position.
        fail = fail || std::string(args[i]) == "fail";
    }
    // A partial write counts as a failure as well.
    if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        return STATUS_UNKNOWN_ERROR;
    }
    return fail ? STATUS_BAD_VALUE : STATUS_OK;
}

// Serves ping, count and nested calls, which all begin with an int, so it is read before the code
// is looked at.
binder_status_t onCallbackTransact(AIBinder* binder, transaction_code_t code, const AParcel* in,
                                   AParcel* out) {
    // The pointer given to newCallback(), handed through by onCreatePassThrough(). It is borrowed
    // and never freed here.
    auto* state = static_cast<CallbackState*>(AIBinder_getUserData(binder));
    int32_t x = 0;
    binder_status_t status = readAll(in, &x);
    if (status != STATUS_OK) return status;
    ndk::SpAIBinder service;
    {
        // The service is copied out and the lock released before any outgoing call. A nested call
        // leads back into this function on the same state and would block on the mutex if it were
        // still held.
        std::lock_guard<std::mutex> guard(state->lock);
        state->sawTransaction = AIBinder_isHandlingTransaction();
        state->callerPid = AIBinder_getCallingPid();
        service = state->service;
    }
    // Signalled before the code is checked and before any nested call, so it says that a
    // transaction arrived, not that it succeeded.
    state->called.signal();
    int32_t result = 0;
    if (code == kCallbackPing) {
        // The offset shows that the callback computed the answer: 5 comes back as 1005.
        result = x + 1000;
    } else if (code == kCallbackCount) {
        // Writes no reply, because kFlood sends this code one-way.
        state->counted++;
        return STATUS_OK;
    } else if (code == kCallbackNested) {
        // SpAIBinder adopts a reference without taking one, so the incStrong below supplies the
        // one its destructor will release. Without it, the object would lose a reference that
        // belongs to someone else.
        ndk::SpAIBinder self(binder);
        AIBinder_incStrong(binder);
        status = call(
                service.get(), kNested, [&](AParcel* p) { return writeAll(p, self, x - 1); },
                [&result](const AParcel* p) { return readAll(p, &result); });
        if (status != STATUS_OK) return status;
        result += 1;
    } else {
        return STATUS_UNKNOWN_TRANSACTION;
    }
    if ((status = writeOk(out)) != STATUS_OK) return status;
    return writeAll(out, result);
}

// Whatever is passed to AIBinder_new() becomes the object's user data: null for the two services,
// a CallbackState for callbacks.
void* onCreatePassThrough(void* args) {
    return args;
}

// The services carry null user data, so there is nothing to free.
void onDestroyNothing(void*) {
}

// Tells the test that the last reference to the callback is gone. The state belongs to the test
// and is not deleted.
void onDestroyCallback(void* userData) {
    static_cast<CallbackState*>(userData)->destroyed.signal();
}

}  // namespace

// The field order is the wire format and must match readFromParcel().
binder_status_t Point::writeToParcel(AParcel* parcel) const {
    return writeAll(parcel, x, y, label);
}

binder_status_t Point::readFromParcel(const AParcel* parcel) {
    return readAll(parcel, &x, &y, &label);
}

// Floating-point fields compare with ==, so a NaN in f or d makes a value unequal even to its own
// copy.
bool Values::operator==(const Values& o) const {
    return i32 == o.i32 && i64 == o.i64 && flag == o.flag && ch == o.ch && f == o.f && d == o.d &&
           text == o.text && maybeText == o.maybeText && bytes == o.bytes &&
           signedBytes == o.signedBytes && ints == o.ints && longs == o.longs && flags == o.flags &&
           texts == o.texts && maybeBytes == o.maybeBytes && point == o.point &&
           maybePoint == o.maybePoint && points == o.points;
}

// A new field has to be added here, at the same place in readFromParcel(), and in operator==;
// otherwise round trips break or differences go unnoticed.
binder_status_t Values::writeToParcel(AParcel* parcel) const {
    return writeAll(parcel, i32, i64, flag, ch, f, d, text, maybeText, bytes, signedBytes, ints,
                    longs, flags, texts, maybeBytes, point, maybePoint, points);
}

// Stops at the first field that cannot be read and leaves the later ones as they were, so the
// result counts only if the status is STATUS_OK.
binder_status_t Values::readFromParcel(const AParcel* parcel) {
    return readAll(parcel, &i32, &i64, &flag, &ch, &f, &d, &text, &maybeText, &bytes, &signedBytes,
                   &ints, &longs, &flags, &texts, &maybeBytes, &point, &maybePoint, &points);
}

const AIBinder_Class* echoClass() {
    static const AIBinder_Class* clazz = [] {
        AIBinder_Class* made = AIBinder_Class_define(kEchoDescriptor, onCreatePassThrough,
                                                     onDestroyNothing, onEchoTransact);
        // The dump handler is attached inside the static initializer, so no caller can create an
        // object of the class before it is in place.
        AIBinder_Class_setOnDump(made, onEchoDump);
        return made;
    }();
    return clazz;
}

const AIBinder_Class* otherClass() {
    static const AIBinder_Class* clazz = AIBinder_Class_define(
            kOtherDescriptor, onCreatePassThrough, onDestroyNothing, onOtherTransact);
    return clazz;
}

// The only class here whose destroy callback acts, so its objects always need a CallbackState as
// user data.
const AIBinder_Class* callbackClass() {
    static const AIBinder_Class* clazz = AIBinder_Class_define(
            kCallbackDescriptor, onCreatePassThrough, onDestroyCallback, onCallbackTransact);
    return clazz;
}

ndk::SpAIBinder newEchoService() {
    return ndk::SpAIBinder(AIBinder_new(echoClass(), nullptr));
}

ndk::SpAIBinder newOtherService() {
    return ndk::SpAIBinder(AIBinder_new(otherClass(), nullptr));
}

// The state is not copied. It must outlive the object, whose end is announced through
// state->destroyed.
ndk::SpAIBinder newCallback(CallbackState* state) {
    return ndk::SpAIBinder(AIBinder_new(callbackClass(), state));
}

// The cookie passed when linking must point to a std::atomic<int> that lives as long as a death
// may still be reported; each report adds one.
ndk::ScopedAIBinder_DeathRecipient newCountingRecipient() {
    return ndk::ScopedAIBinder_DeathRecipient(AIBinder_DeathRecipient_new(
            [](void* cookie) { static_cast<std::atomic<int>*>(cookie)->fetch_add(1); }));
}

int serveEcho(const std::string& name, uint32_t maxThreads) {
    // What the runtime logs here, for tests that ask why it did something (kLogged,
    // kRuntimeErrors).
    echoState().log = std::make_unique<zubo::testing::LogCapture>();
    // Has to come before the pool is started. Publishing also precedes the start, so a client may
    // find the name early and its calls wait for the first thread.
    ABinderProcess_setThreadPoolMaxThreadCount(maxThreads);
    ndk::SpAIBinder service = newEchoService();
    if (AServiceManager_addService(service.get(), name.c_str()) != EX_NONE) return 2;
    ABinderProcess_startThreadPool();
    // The main thread joins the pool and stays in it, which keeps the process alive to serve.
    ABinderProcess_joinThreadPool();
    return 0;
}

// Starts no extra pool and serves from the main thread once that joins. An exit code of 2 means
// that publishing failed, as in serveEcho().
int serveOther(const std::string& name) {
    ndk::SpAIBinder service = newOtherService();
    if (AServiceManager_addService(service.get(), name.c_str()) != EX_NONE) return 2;
    ABinderProcess_joinThreadPool();
    return 0;
}

// The binder needs an associated class, or preparing the transaction fails. An empty write sends
// no arguments, and an empty read ignores the results.
binder_status_t call(AIBinder* binder, transaction_code_t code,
                     const std::function<binder_status_t(AParcel*)>& write,
                     const std::function<binder_status_t(const AParcel*)>& read,
                     binder_flags_t flags) {
    AParcel* in = nullptr;
    binder_status_t status = AIBinder_prepareTransaction(binder, &in);
    if (status != STATUS_OK) return status;
    if (write && (status = write(in)) != STATUS_OK) {
        // Until it is transacted, the parcel is still ours to delete. AIBinder_transact() takes it
        // over whether or not the call succeeds.
        AParcel_delete(in);
        return status;
    }
    AParcel* out = nullptr;
    status = AIBinder_transact(binder, code, &in, &out, flags);
    if (status != STATUS_OK) return status;
    // Owns the reply from here on, so each return below frees it.
    ndk::ScopedAParcel reply(out);
    // A one-way call brings no reply, and reading a status header from it would fail.
    if ((flags & FLAG_ONEWAY) != 0) return STATUS_OK;
    AStatus* remoteStatus = nullptr;
    status = AParcel_readStatusHeader(out, &remoteStatus);
    if (status != STATUS_OK) return status;
    ndk::ScopedAStatus owned(remoteStatus);
    // An error the service reported in its header becomes this one code, and its details are
    // dropped.
    if (!owned.isOk()) return STATUS_FAILED_TRANSACTION;
    return read ? read(out) : STATUS_OK;
}

// Blocks until the name is published. Null covers both a missing binder and one of another
// interface; a binder that is returned has its class and is ready for call().
ndk::SpAIBinder waitForEcho(const std::string& name) {
    ndk::SpAIBinder binder(AServiceManager_waitForService(name.c_str()));
    if (binder.get() == nullptr || !AIBinder_associateClass(binder.get(), echoClass())) {
        return ndk::SpAIBinder();
    }
    return binder;
}

void Event::signal() {
    std::lock_guard<std::mutex> guard(lock);
    signals++;
    // Wakes all waiters, as each may be waiting for a different count.
    changed.notify_all();
}

int Event::count() {
    std::lock_guard<std::mutex> guard(lock);
    return signals;
}

// n is the total since the event was made, not since this call: after two signals, waitFor(2)
// returns true at once. A timeout gives false.
bool Event::waitFor(int n, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> guard(lock);
    return changed.wait_for(guard, timeout, [&] { return signals >= n; });
}

int openFdCount() {
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr) return -1;
    int count = 0;
    while (struct dirent* entry = readdir(dir)) {
        // Skips the "." and ".." entries; the others are descriptor numbers.
        if (entry->d_name[0] != '.') count++;
    }
    closedir(dir);
    // Listing the folder opens a descriptor that appears in the list: with 0, 1 and 2 open, four
    // entries are seen and 3 is returned.
    return count - 1;  // the folder's own descriptor
}

std::set<int> openFds() {
    std::set<int> fds;
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr) return fds;
    while (struct dirent* entry = readdir(dir)) {
        if (entry->d_name[0] != '.') fds.insert(std::atoi(entry->d_name));
    }
    // Must come before closedir(), after which dirfd() has no open stream to ask.
    fds.erase(dirfd(dir));
    closedir(dir);
    return fds;
}

}  // namespace zubo::binder_test
