// Waits for the provider service to be published before the client calls the library, whose
// own lookup waits without limit. Polls AServiceManager_checkService; on a terminal it shows a
// spinner with the time waited so far.
#pragma once

#include <CameraProviderConnector.h>

#include <string>

#include "ClientEvents.h"
#include "LinePrinter.h"

namespace zubo::client {

class ServiceWaiter {
  public:
    static constexpr const char* kInstance = kZuboCameraProviderInstance;

    ServiceWaiter(tools::LinePrinter& printer, ClientEvents& events);

    // True once the service is published. False after timeoutSeconds (never, when it is not
    // positive) or when a stop is requested; the caller reports which.
    bool wait(double timeoutSeconds);

  private:
    tools::LinePrinter& printer;
    ClientEvents& events;
};

}  // namespace zubo::client
