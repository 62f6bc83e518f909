// zubo-client's list, info and dump: what is published and what the provider says about itself,
// asked of the registry and of the service directly, under any instance name. The library always
// looks up the default name; these do not go through it.
#pragma once

#include <android/binder_auto_utils.h>

#include <atomic>
#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ClientLibrary.h"
#include "LinePrinter.h"

namespace zubo::client {

struct QueryOptions {
    std::string instance;  // info: the name to ask; list: only this name (empty: every name)
    bool json = false;
    bool all = false;  // list: names left behind by services that are gone, too
};

struct DumpOptions {
    std::string instance;
    std::vector<std::string> args;  // handed to the provider's dump handler
};

class ServiceQuery {
  public:
    explicit ServiceQuery(tools::LinePrinter& printer);

    // A command begins: the time its progress lines count from.
    void begin();

    // The registry folder and each name a live provider serves, with its pid (all: and names
    // left behind by providers that are gone, which a lookup would drop).
    int list(const QueryOptions& options);
    // The provider's interface version and hash, its getVersionString, its pid, and the path of
    // the client library this process loaded (or why it could not: libraryError). Any problem
    // is a failure: stdout then stays empty (but for --json's object).
    int info(const QueryOptions& options, const ClientLibrary& library,
             const std::string& libraryError);
    // Binder's dump request, as dumpsys makes it on a device: the provider writes its state to a
    // pipe that is printed as it comes.
    int dump(const DumpOptions& options);

  private:
    // Fills in what the provider says about itself; false with the reason in *problem.
    bool askProvider(const std::string& instance, nlohmann::json* out, std::string* problem);
    // The binder published as instance, or null with the reason in *problem; the pid serving it
    // in *pid when the registry tells.
    ndk::SpAIBinder published(const std::string& instance, std::string* problem,
                              pid_t* pid = nullptr);
    // Prints the lines read from fd until its end, or until `done` has been true for a while (a
    // provider may keep its copy of the descriptor).
    void copyLines(int fd, const std::atomic<bool>& done);

    tools::LinePrinter& printer;
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
};

}  // namespace zubo::client
