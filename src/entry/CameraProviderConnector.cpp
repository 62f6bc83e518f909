// The process-wide connector.
#include <CameraProviderConnector.h>

#include <memory>

#include "connector/CameraProviderConnectorAidl.h"

CameraProviderConnector* CameraProviderConnector::getCameraProviderConnector() {
    // Local to this function, so nothing else can make another one. It only forwards: the
    // connector underneath serialises what needs it.
    class CameraProviderConnectorWrapper : public CameraProviderConnector {
      public:
        CameraProviderConnectorWrapper()
            : connector(std::make_shared<CameraProviderConnectorAidl>(nullptr)) {
        }

        void connectZuboCameraProvider() override {
            connector->connectZuboCameraProvider();
        }
        void submitToKmx(const std::string& command, const std::vector<uint8_t>& data,
                         const std::vector<int32_t>& fds, std::vector<uint8_t>& outData,
                         std::vector<int32_t>& outFds) override {
            connector->submitToKmx(command, data, fds, outData, outFds);
        }
        void setCallbackToKmx(KMXCallback* callback) override {
            connector->setCallbackToKmx(callback);
        }
        bool hasSetCallback() override {
            return connector->hasSetCallback();
        }

      private:
        const std::shared_ptr<CameraProviderConnectorAidl> connector;
    };

    // Built once under the compiler's guarded initialisation; destroyed when the library is
    // unloaded or the process exits.
    static CameraProviderConnectorWrapper wrapper;
    return &wrapper;
}
