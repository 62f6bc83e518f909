// Waits for the provider service to be published before the client calls the library, whose
// own lookup waits without limit. Polls AServiceManager_checkService; on a terminal a progress
// line shows the time waited so far.
#pragma once

#include <android/binder_auto_utils.h>

#include <string>

#include "LinePrinter.h"

namespace zubo::client {

class ServiceWaiter {
  public:
    explicit ServiceWaiter(tools::LinePrinter& printer);

    // A binder to the service once it is published. Null after timeoutSeconds (0: no limit),
    // or at once when the registry folder cannot be used, with *error naming the folder and
    // why.
    ndk::SpAIBinder wait(const std::string& instance, double timeoutSeconds, std::string* error);

    // Why instance is not there, as what the registry holds under that name, and where: "is not
    // published in /run/user/1000/zubo-binder", that the name was left behind, or that the
    // provider serving it does not answer.
    static std::string whyNotPublished(const std::string& instance);

  private:
    tools::LinePrinter& printer;
};

}  // namespace zubo::client
