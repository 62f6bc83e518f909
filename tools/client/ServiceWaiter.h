// Looks the provider service up for the client, before it calls the library, whose own lookup
// waits without limit, and says why it is not there from what the registry holds. On the
// stand-in a provider that takes the connection but never answers (stopped with SIGSTOP) costs a
// look 2 s, so a wait looks on a thread of its own and keeps its own deadline, whatever a look
// costs. On a terminal a progress line shows the time
// waited since the command began.
#pragma once

#include <android/binder_auto_utils.h>

#include <optional>
#include <string>

#include "Deadline.h"
#include "LinePrinter.h"
#include "ServiceRegistry.h"

namespace zubo::client {

class ServiceWaiter {
  public:
    explicit ServiceWaiter(tools::LinePrinter& printer);

    // A binder to the service once it is published and answers. Null when the deadline passes
    // first, or at once when the registry folder cannot be used, with *error naming the folder,
    // why, and the option that set the deadline ("--wait-timeout").
    ndk::SpAIBinder wait(const std::string& instance, const Deadline& deadline,
                         const std::string& option, std::string* error);

    // One look, in about 2 s at most: the binder of a service that answers (or that this process
    // has reached before); without one, what the registry holds under the name (nullopt where
    // it cannot tell: a device) and why in `why`: "is not published in
    // /run/user/1000/zubo-binder", that the name was left behind, or that the provider serving
    // it does not answer.
    struct Look {
        ndk::SpAIBinder binder;
        std::optional<tools::ServiceRegistry::Entry> entry;
        std::string why;
    };
    // withEntry: what the registry holds also when the service was found (its pid, say).
    static Look look(const std::string& instance, bool withEntry = false);

    // "published in FOLDER by pid 1234, which does not answer (it takes connections but says
    // nothing: stopped, or too busy to answer)", for a provider that is there but does not
    // answer; `where` (" in FOLDER") may be empty.
    static std::string notAnswering(const tools::ServiceRegistry::Entry& entry,
                                    const std::string& where);

  private:
    tools::LinePrinter& printer;
};

}  // namespace zubo::client
