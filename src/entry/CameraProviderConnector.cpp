// The process-wide connector.
#include <CameraProviderConnector.h>
#include <android/log.h>

#include <atomic>
#include <memory>

#include "ProcessConnector.h"
#include "connector/CameraProviderConnectorAidl.h"
#include "connector/Fence.h"

namespace {

// The connector behind the wrapper, for the entry point's own use (see ProcessConnector.h).
std::atomic<CameraProviderConnectorAidl*> gProcessConnector{nullptr};

}  // namespace

CameraProviderConnector* CameraProviderConnector::getCameraProviderConnector() {
    // Local to this function, so nothing else can make another one. It only forwards: the
    // connector underneath serialises what needs it.
    class CameraProviderConnectorWrapper : public CameraProviderConnector {
      public:
        CameraProviderConnectorWrapper() : connector(make()) {
            gProcessConnector.store(connector.get(), std::memory_order_release);
        }
        // At unload or exit. A death notice in progress keeps the connector itself a little
        // longer, but the host's callback, which may be going too, is not called from now on.
        ~CameraProviderConnectorWrapper() override {
            gProcessConnector.store(nullptr, std::memory_order_release);
            if (connector != nullptr) connector->forgetHostCallback();
        }

        void connectZuboCameraProvider() override {
            if (connector != nullptr) connector->connectZuboCameraProvider();
        }
        void submitToKmx(const std::string& command, const std::vector<uint8_t>& data,
                         const std::vector<int32_t>& fds, std::vector<uint8_t>& outData,
                         std::vector<int32_t>& outFds) override {
            if (connector != nullptr) connector->submitToKmx(command, data, fds, outData, outFds);
        }
        void setCallbackToKmx(KMXCallback* callback) override {
            if (connector != nullptr) connector->setCallbackToKmx(callback);
        }
        bool hasSetCallback() override {
            return connector != nullptr && connector->hasSetCallback();
        }

      private:
        // Null only if it could not be made (out of memory): the accessor still answers, and
        // the operations do nothing.
        static std::shared_ptr<CameraProviderConnectorAidl> make() noexcept {
            std::shared_ptr<CameraProviderConnectorAidl> made;
            zubo::client::fenced("make the connector", [&made] {
                made = std::make_shared<CameraProviderConnectorAidl>(nullptr);
            });
            return made;
        }

        const std::shared_ptr<CameraProviderConnectorAidl> connector;
    };

    // Built once under the compiler's guarded initialisation; destroyed when the library is
    // unloaded or the process exits.
    static CameraProviderConnectorWrapper wrapper;
    return &wrapper;
}

CameraProviderConnectorAidl* processConnectorAidl() {
    CameraProviderConnector::getCameraProviderConnector();
    return gProcessConnector.load(std::memory_order_acquire);
}
