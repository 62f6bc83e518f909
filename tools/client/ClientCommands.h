// What each zubo-client subcommand does once its command line has been parsed. The same objects
// serve one-shot runs and a session's many commands, so that a session is one host process.
#pragma once

#include <string>
#include <vector>

#include "ClientEvents.h"
#include "ClientLibrary.h"
#include "LinePrinter.h"
#include "PrintingCallback.h"

namespace zubo::client {

// Exit statuses of the client.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;  // the service answered with a failure or could not be reached
constexpr int kExitUsage = 2;

struct SubmitOptions {
    std::string command;
    std::string text;
    std::string hex;
    std::string file;
    std::vector<std::string> fdFiles;
    std::string out;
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
    // Waits for a death notice not yet waited for by an earlier call.
    int waitDeath(double timeoutSeconds);

  private:
    // Prints the usage problem and returns false when the answer options are bad.
    bool prepareAnswer(const AnswerOptions& options);
    bool waitForService(double timeoutSeconds);
    int registerCallback();
    void usage(const std::string& message);

    ClientLibrary& library;
    PrintingCallback& callback;
    tools::LinePrinter& printer;
    ClientEvents& events;
    uint64_t deathsWaitedFor = 0;
};

}  // namespace zubo::client
