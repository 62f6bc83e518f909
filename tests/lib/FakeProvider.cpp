/*
 * Serves scripted answers over binder so that a test can steer the service from the client side. A
 * request enters submitRequest, whose command either fills the reply at once, sets a switch that
 * later registrations read, or passes the request on to the registered callbacks. The callback
 * list is guarded by the mutex, while the counters and switches are atomics. Both serving
 * functions publish first, then give their thread to the binder pool and do not return.
 */
#include "FakeProvider.h"

#include <android/binder_ibinder.h>
#include <android/binder_manager.h>
#include <android/binder_process.h>
#include <sys/mman.h>
#include <unistd.h>

#include <thread>

#include "TestData.h"

namespace {

ndk::ScopedFileDescriptor memfdWith(const std::string& contents) {
    return ndk::ScopedFileDescriptor(zubo::test::memfdWith(contents));
}

std::string contentsOf(int fd) {
    return zubo::test::contentsOf(fd);
}

// Appends to the target and keeps what it already holds. Each side owns its own descriptors, so
// the source can close its set without affecting the copies.
void dupInto(const std::vector<ndk::ScopedFileDescriptor>& from,
             std::vector<ndk::ScopedFileDescriptor>& to) {
    for (const auto& fd : from) {
        to.emplace_back(dup(fd.get()));
    }
}

}  // namespace

ndk::ScopedAStatus FakeProvider::getVersionString(std::string* version) {
    *version = "fake-provider 1";
    return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus FakeProvider::registerCallback(const std::shared_ptr<ICameraLORCallback>& callback,
                                                  int32_t* result) {
    // Counted before the rejection check, so refused registrations show up in "stats" too.
    registrations++;
    if (rejectRegistrations) {
        return ndk::ScopedAStatus::fromServiceSpecificError(5);
    }
    // Runs before the lock is taken and before the callback is stored: a callback that registers
    // or unregisters from inside this call does not meet a held mutex. The outcome of the call is
    // ignored.
    if (callOnRegister && callback != nullptr) {
        DataIPC request;
        request.command = "registering";
        DataIPC answer;
        callback->onLORCallback(request, &answer);
    }
    std::lock_guard<std::mutex> guard(mutex);
    callbacks.push_back(callback);
    *result = 0;
    return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus FakeProvider::unregisterCallback(
        const std::shared_ptr<ICameraLORCallback>& callback, int32_t* result) {
    std::lock_guard<std::mutex> guard(mutex);
    *result = -1;
    for (auto it = callbacks.begin(); it != callbacks.end(); ++it) {
        // Compares the underlying binders, not the shared pointers. Only the first match goes, so
        // a callback registered twice stays registered once; with no match the result stays -1
        // under an ok status.
        if ((*it)->asBinder() == callback->asBinder()) {
            callbacks.erase(it);
            *result = 0;
            break;
        }
    }
    return ndk::ScopedAStatus::ok();
}

// Returns a copy, so callers can make their binder calls without holding the mutex.
std::vector<std::shared_ptr<FakeProvider::ICameraLORCallback>> FakeProvider::registered() {
    std::lock_guard<std::mutex> guard(mutex);
    return callbacks;
}

// With several callbacks the last answer's message, payload and result win, while duplicated
// descriptors accumulate. The first failed call ends the loop and its status becomes the reply's;
// with no callbacks the reply keeps its defaults.
ndk::ScopedAStatus FakeProvider::callCallbacks(const DataIPC& in, DataIPC* out, bool describe) {
    for (const auto& callback : registered()) {
        DataIPC request;
        request.command = "fromService";
        request.payload = in.payload;
        dupInto(in.fds, request.fds);
        DataIPC answer;
        answer.result = -1;
        ndk::ScopedAStatus status = callback->onLORCallback(request, &answer);
        if (!status.isOk()) {
            return status;
        }
        out->message = answer.command;
        out->payload = answer.payload;
        out->result = answer.result;
        if (describe) {
            std::string list;
            for (const auto& fd : answer.fds) {
                list += (list.empty() ? "" : ",") + contentsOf(fd.get());
            }
            out->payload.assign(list.begin(), list.end());
        } else {
            dupInto(answer.fds, out->fds);
        }
    }
    return ndk::ScopedAStatus::ok();
}

// The payload is the number of calls that succeeded, as text: "2" if both did, "1" if one failed,
// still with an ok status.
ndk::ScopedAStatus FakeProvider::callInParallel(const DataIPC& in, DataIPC* out) {
    auto targets = registered();
    if (targets.empty()) {
        return ndk::ScopedAStatus::fromExceptionCode(EX_ILLEGAL_STATE);
    }
    auto callback = targets.back();
    std::atomic<int> ok{0};
    auto call = [&] {
        DataIPC request;
        request.command = "parallel";
        request.payload = in.payload;
        DataIPC answer;
        if (callback->onLORCallback(request, &answer).isOk()) {
            ok++;
        }
    };
    std::thread first(call);
    std::thread second(call);
    // Both joins must come before the count is read, and before the locals the threads capture by
    // reference go away.
    first.join();
    second.join();
    const std::string count = std::to_string(ok.load());
    out->payload.assign(count.begin(), count.end());
    return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus FakeProvider::submitRequest(const DataIPC& in, DataIPC* out) {
    // Counted first, so a "stats" request includes itself: sent first to a fresh provider, it
    // answers "0 1".
    requests++;
    const std::string& command = in.command;
    if (command == "echo") {
        out->command = command;
        out->payload = in.payload;
        dupInto(in.fds, out->fds);
    } else if (command == "empty") {
    } else if (command == "fds") {
        const int count = in.payload.empty() ? 0 : in.payload[0];
        for (int i = 0; i < count; ++i) {
            out->fds.push_back(memfdWith("fd" + std::to_string(i)));
        }
        out->payload = {'f', 'd', 's'};
    } else if (command == "fail") {
        out->payload = {'f', 'a', 'i', 'l', 'e', 'd'};
        return ndk::ScopedAStatus::fromServiceSpecificError(7);
    } else if (command == "callback" || command == "callback-describe") {
        return callCallbacks(in, out, command == "callback-describe");
    } else if (command == "callback-parallel") {
        return callInParallel(in, out);
    } else if (command == "reject-registrations") {
        rejectRegistrations = true;
    } else if (command == "call-on-register") {
        callOnRegister = true;
    } else if (command == "stats") {
        const std::string text =
                std::to_string(registrations.load()) + " " + std::to_string(requests.load());
        out->payload.assign(text.begin(), text.end());
    } else if (command == "exit") {
        _exit(0);
    } else {
        // The reply is the command's length plus one plus the payload's length: "poison" with 10
        // bytes gives 6 + 1 + 10 = 17.
        out->payload.assign(command.begin(), command.end());
        out->payload.push_back(0);
        out->payload.insert(out->payload.end(), in.payload.begin(), in.payload.end());
        dupInto(in.fds, out->fds);
    }
    return ndk::ScopedAStatus::ok();
}

void FakeProvider::serve() {
    auto provider = ndk::SharedRefBase::make<FakeProvider>();
    if (AServiceManager_addService(provider->asBinder().get(), kInstance) != EX_NONE) {
        // Exit status 3 means the service could not be published, 4 that the thread pool returned.
        _exit(3);
    }
    ABinderProcess_setThreadPoolMaxThreadCount(4);
    ABinderProcess_startThreadPool();
    ABinderProcess_joinThreadPool();
    _exit(4);
}

namespace {

void* onCreate(void* args) {
    return args;
}
void onDestroy(void*) {
}
// Refuses every transaction that reaches it; what matters to a client is the foreign interface
// descriptor the class is defined with.
binder_status_t onTransact(AIBinder*, transaction_code_t, const AParcel*, AParcel*) {
    return STATUS_UNKNOWN_TRANSACTION;
}

}  // namespace

void serveWrongInterface() {
    AIBinder_Class* clazz = AIBinder_Class_define("vendor.zubo.test.INotTheProvider", onCreate,
                                                  onDestroy, onTransact);
    AIBinder* binder = AIBinder_new(clazz, nullptr);
    if (AServiceManager_addService(binder, FakeProvider::kInstance) != EX_NONE) {
        _exit(3);
    }
    ABinderProcess_startThreadPool();
    ABinderProcess_joinThreadPool();
    _exit(4);
}
