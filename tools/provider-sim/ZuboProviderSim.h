// The simulated camera provider service: answers IZuboCameraProvider calls as its scenario says,
// calls the registered host callbacks when the scenario asks for it, and prints one line per
// request and per callback.
#pragma once

#include <aidl/vendor/zubo/hardware/zubocameraprovider/BnZuboCameraProvider.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "LinePrinter.h"
#include "Scenario.h"
#include "TaskTimer.h"

namespace zubo::sim {

class ZuboProviderSim
    : public aidl::vendor::zubo::hardware::zubocameraprovider::BnZuboCameraProvider {
  public:
    using DataIPC = aidl::vendor::zubo::hardware::zubocameraprovider::IZuboCameraProvider::DataIPC;
    using ICameraLORCallback =
            aidl::vendor::zubo::hardware::zubocameraprovider::IZuboCameraProvider::ICameraLORCallback;

    ZuboProviderSim(Scenario scenario, tools::LinePrinter& printer);

    // Once it serves: starts the scenario's timers and its clock of a scheduled death.
    void start();

    // "counts: 3 requests, 2 registrations (1 host callback registered), 1 callback pending,
    // 4 callbacks sent"
    std::string counts();

    // Prints the counts and ends the process at once with `status` (binder threads are still
    // running: no destructors run under them).
    [[noreturn]] void exitNow(int status);

    ndk::ScopedAStatus getVersionString(std::string* out) override;
    ndk::ScopedAStatus registerCallback(const std::shared_ptr<ICameraLORCallback>& callback,
                                        int32_t* out) override;
    ndk::ScopedAStatus submitRequest(const DataIPC& request, DataIPC* reply) override;
    ndk::ScopedAStatus unregisterCallback(const std::shared_ptr<ICameraLORCallback>& callback,
                                          int32_t* out) override;

  private:
    void fillReply(const Rule& rule, const DataIPC& request, DataIPC* reply);
    // Sends each scripted callback, after its delay, to one host callback, or to every
    // registered one when target is null.
    void scheduleCallbacks(const std::vector<ScriptedCallback>& scripted,
                           const std::shared_ptr<ICameraLORCallback>& target);
    // Returns whether any host callback was there to send to.
    bool sendCallback(const ScriptedCallback& item,
                      const std::shared_ptr<ICameraLORCallback>& target, bool reportNoHost);
    void callHost(const ScriptedCallback& item, const std::shared_ptr<ICameraLORCallback>& callback,
                  uint64_t number);
    void tick(size_t timerIndex, uint64_t tickNumber, bool lastSent);
    [[noreturn]] void die(const ScriptedDeath& death, const std::string& why);
    void forget(const std::shared_ptr<ICameraLORCallback>& callback);
    // A descriptor that cannot be made is left out, with a line saying why.
    void makeFds(const std::vector<FdSource>& sources, std::vector<ndk::ScopedFileDescriptor>* out,
                 const std::string& what);
    // "12-22 20:07:52.123 <what> from pid 4242", for a call a host made.
    static std::string fromHost(const std::string& what);

    const Scenario scenario;
    tools::LinePrinter& printer;
    std::atomic<uint64_t> requestCount{0};
    std::atomic<uint64_t> registrationCount{0};  // registerCallback calls, refused ones included
    std::atomic<uint64_t> callbackCalls{0};      // host callbacks called
    std::atomic<int64_t> pendingCallbacks{0};    // scheduled, not yet sent

    std::mutex lock;  // guards callbacks
    std::vector<std::shared_ptr<ICameraLORCallback>> callbacks;

    // Last member: its destructor joins the worker before the fields above go away.
    TaskTimer timer;
};

}  // namespace zubo::sim
