// The simulated camera provider service: answers IZuboCameraProvider calls as its scenario says,
// calls the registered host callbacks when the scenario asks for it, drops a host whose process
// dies, prints one line per request and per callback (or, quiet, their rates once a second),
// and answers binder's dump request (dumpsys) with its state.
#pragma once

#include <aidl/vendor/zubo/hardware/zubocameraprovider/BnZuboCameraProvider.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "LinePrinter.h"
#include "Scenario.h"
#include "SimDump.h"
#include "TaskTimer.h"

namespace zubo::sim {

class ZuboProviderSim
    : public aidl::vendor::zubo::hardware::zubocameraprovider::BnZuboCameraProvider {
  public:
    using DataIPC = aidl::vendor::zubo::hardware::zubocameraprovider::IZuboCameraProvider::DataIPC;
    using ICameraLORCallback =
            aidl::vendor::zubo::hardware::zubocameraprovider::IZuboCameraProvider::ICameraLORCallback;

    // Quiet: no line per call, but once a second in which calls came, their rates.
    ZuboProviderSim(Scenario scenario, std::string instance, tools::LinePrinter& printer,
                    bool quiet);

    // Once it serves: starts the scenario's timers, its clock of a scheduled death and, quiet,
    // its rate line.
    void start();

    // "counts: 3 requests, 2 registrations (1 host callback registered), 1 callback pending,
    // 4 callbacks sent"
    std::string counts();

    // Prints the counts and ends the process at once with `status` (binder threads are still
    // running: no destructors run under them).
    [[noreturn]] void exitNow(int status);

    // What dumpsys shows on a device: see SimDump. Arguments are not used.
    binder_status_t dump(int fd, const char** args, uint32_t numArgs) override;

    ndk::ScopedAStatus getVersionString(std::string* out) override;
    ndk::ScopedAStatus registerCallback(const std::shared_ptr<ICameraLORCallback>& callback,
                                        int32_t* out) override;
    ndk::ScopedAStatus submitRequest(const DataIPC& request, DataIPC* reply) override;
    ndk::ScopedAStatus unregisterCallback(const std::shared_ptr<ICameraLORCallback>& callback,
                                          int32_t* out) override;

  private:
    // A host callback in force, with who registered it and when (for the dump), and the
    // number of the registerCallback call that made it (its death link's cookie).
    struct HostCallback {
        std::shared_ptr<ICameraLORCallback> callback;
        pid_t pid = 0;
        std::string since;
        uint64_t registration = 0;
    };

    void fillReply(const Rule& rule, const DataIPC& request, DataIPC* reply);
    // Sends each scripted callback, after its delay, to one host callback, or to every
    // registered one when target's callback is null. `cause` says what made it due
    // ("after request #3").
    void scheduleCallbacks(const std::vector<ScriptedCallback>& scripted,
                           const HostCallback& target, const std::string& cause);
    // Returns whether any host callback was there to send to.
    bool sendCallback(const ScriptedCallback& item, const HostCallback& target,
                      const std::string& cause, bool reportNoHost);
    void callHost(const ScriptedCallback& item, const HostCallback& host, const std::string& cause,
                  uint64_t number);
    void tick(size_t timerIndex, uint64_t tickNumber, bool lastSent);
    [[noreturn]] void die(const ScriptedDeath& death, const std::string& why);
    // Drops a host callback that failed; how many stay registered, or nothing when it was
    // dropped already.
    std::optional<size_t> forget(const std::shared_ptr<ICameraLORCallback>& callback);
    // Takes the first host callback that `matches` out of those registered; `left` is how many
    // stay.
    std::optional<HostCallback> take(const std::function<bool(const HostCallback&)>& matches,
                                     size_t* left);
    // The death link of a registered host callback: a host whose process dies is dropped.
    // Returns false when the host is already gone.
    bool linkToHostDeath(const HostCallback& host);
    void unlinkHostDeath(const HostCallback& host);
    static void onHostDied(void* cookie);
    void hostDied(uint64_t registration);
    // A line about one call, left out when quiet; event() lines (deaths, drops) never are.
    void callLine(const std::string& line);
    void event(const std::string& line);
    // Quiet: one line a second with the rates of calls, when any came.
    void reportRates(std::chrono::steady_clock::time_point since, uint64_t requests,
                     uint64_t registrations, uint64_t callbacksSent);
    // A descriptor that cannot be made is left out, with a line saying why.
    void makeFds(const std::vector<FdSource>& sources, std::vector<ndk::ScopedFileDescriptor>* out,
                 const std::string& what);
    // "12-22 20:07:52.123 <what> from pid 4242", for a call a host made.
    static std::string fromHost(const std::string& what);
    // "12-22 20:07:52.123 <what>", for what the simulator does by itself.
    static std::string now(const std::string& what);

    const Scenario scenario;
    const std::string instance;
    tools::LinePrinter& printer;
    const bool quiet;
    ndk::ScopedAIBinder_DeathRecipient hostDeath;
    std::chrono::steady_clock::time_point started;  // set by start(), before any call
    std::atomic<uint64_t> requestCount{0};
    std::atomic<uint64_t> registrationCount{0};  // registerCallback calls, refused ones included
    std::atomic<uint64_t> callbackCalls{0};      // host callbacks called
    std::atomic<int64_t> pendingCallbacks{0};    // scheduled, not yet sent
    std::atomic<uint64_t> hostsDied{0};          // host callbacks dropped by their death link

    std::mutex lock;  // guards callbacks and timers
    std::vector<HostCallback> callbacks;
    // Per scenario timer: ticks sent, and when the next is due (none once all are sent).
    struct TimerState {
        uint64_t ticksSent = 0;
        std::optional<std::chrono::steady_clock::time_point> next;
    };
    std::vector<TimerState> timers;

    // Last member: its destructor joins the worker before the fields above go away.
    TaskTimer timer;
};

}  // namespace zubo::sim
