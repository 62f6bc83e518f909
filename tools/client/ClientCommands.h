// What each zubo-client subcommand that drives the library does once its command line has been
// parsed. The same objects serve one-shot runs and a session's many commands, so that a session
// is one host process.
#pragma once

#include <android/binder_auto_utils.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "ClientEvents.h"
#include "ClientLibrary.h"
#include "Deadline.h"
#include "LinePrinter.h"
#include "PrintingCallback.h"

namespace zubo::client {

// Exit statuses of the client.
constexpr int kExitOk = 0;
// The request did not get through, the service could not be reached, or (set-callback,
// has-callback) no registration is in force.
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

struct SubmitOptions {
    std::string command;
    std::string text;
    std::string hex;
    std::string file;
    std::vector<std::string> fdFiles;
    std::string out;
    bool json = false;
};

struct AnswerOptions {
    std::string replyCommand;
    std::string replyText;
    std::string replyHex;
    std::vector<std::string> replyFds;
    bool reregister = false;  // listen only
};

class ClientCommands {
  public:
    ClientCommands(ClientLibrary& library, PrintingCallback& callback, tools::LinePrinter& printer,
                   ClientEvents& events);

    int submit(const SubmitOptions& options, double waitTimeout);
    int setCallback(const AnswerOptions& options, double waitTimeout);
    int hasCallback();
    int listen(const AnswerOptions& options, double waitTimeout);
    // Waits for the next death notice: one that comes while it waits, or that came since the
    // last command ended (see commandEnded); registers the callback first when no registration
    // of this process is in force to hear of one. timeoutSeconds (0: no limit) bounds it all, the
    // lookup for the registration included.
    int waitDeath(double timeoutSeconds);

    // Every command of a session, whichever it was, calls this as it ends: a death notice that
    // comes later is news to the next wait-death.
    void commandEnded();

  private:
    // Prints the usage problem and returns false when the answer options are bad.
    bool prepareAnswer(const AnswerOptions& options);
    // The service (kept in `service`), or false with the reason printed (and in *why), which
    // names `option` as what set the deadline.
    bool waitForService(const Deadline& deadline, const std::string& option,
                        std::string* why = nullptr);
    // A submission that brings no reply: the reason on stderr, and with --json the one object
    // a script reads on stdout. Returns `status`.
    int unsent(const SubmitOptions& options, int status, const std::string& reason);
    // Registers, showing the time waited since `since` while the provider does not answer.
    int registerCallback(std::chrono::steady_clock::time_point since);
    // Registers until it works, waiting longer after each failure. Returns the death count
    // from just before the registration that worked: a later death ends that one.
    uint64_t registerWithBackOff();
    // Why a submission the library reported as failed brought no reply: the library's reason,
    // with the transport's error lines on this thread; from a library that gives none, what the
    // provider's binder and what the request took of a transaction suggest.
    std::string whySubmitFailed(const std::vector<std::string>& libraryErrors,
                                const std::vector<std::string>& transportErrors,
                                size_t requestSize);
    void usage(const std::string& message);

    ClientLibrary& library;
    PrintingCallback& callback;
    tools::LinePrinter& printer;
    ClientEvents& events;
    ndk::SpAIBinder service;  // the binder the library's lookup finds too
    uint64_t deathsAtLastEnd = 0;  // the death count when the last command ended
    // The death count when this host's last successful registration began, if it made one.
    std::optional<uint64_t> registeredAtDeaths;
};

}  // namespace zubo::client
