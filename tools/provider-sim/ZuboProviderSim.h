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

    ndk::ScopedAStatus getVersionString(std::string* out) override;
    ndk::ScopedAStatus registerCallback(const std::shared_ptr<ICameraLORCallback>& callback,
                                        int32_t* out) override;
    ndk::ScopedAStatus submitRequest(const DataIPC& request, DataIPC* reply) override;
    ndk::ScopedAStatus unregisterCallback(const std::shared_ptr<ICameraLORCallback>& callback,
                                          int32_t* out) override;

  private:
    void fillReply(const Rule& rule, const DataIPC& request, DataIPC* reply);
    // Sends each scripted callback to one host callback, or to every registered one when target is null.
    void scheduleCallbacks(const std::vector<ScriptedCallback>& scripted,
                           const std::shared_ptr<ICameraLORCallback>& target);
    void callHost(const ScriptedCallback& item, const std::shared_ptr<ICameraLORCallback>& callback,
                  uint64_t number);
    void die(const ScriptedDeath& death, uint64_t requestNumber);
    void forget(const std::shared_ptr<ICameraLORCallback>& callback);
    size_t callbackCount();
    bool makeFds(const std::vector<FdSource>& sources, std::vector<ndk::ScopedFileDescriptor>* out,
                 const std::string& what);

    const Scenario scenario;
    tools::LinePrinter& printer;
    std::atomic<uint64_t> requestCount{0};
    std::atomic<uint64_t> callbackCalls{0};

    std::mutex lock;  // guards callbacks
    std::vector<std::shared_ptr<ICameraLORCallback>> callbacks;

    // Last member: its destructor joins the worker before the fields above go away.
    TaskTimer timer;
};

}  // namespace zubo::sim
