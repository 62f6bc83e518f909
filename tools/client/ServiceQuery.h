// zubo-client's list and info: what is published and what the provider says about itself, asked
// of the registry and of the service directly, under any instance name. The library always
// looks up the default name; these do not go through it.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "ClientLibrary.h"
#include "LinePrinter.h"

namespace zubo::client {

struct QueryOptions {
    std::string instance;  // info: the name to ask; list: only this name (empty: every name)
    bool json = false;
};

class ServiceQuery {
  public:
    explicit ServiceQuery(tools::LinePrinter& printer);

    // The registry folder, each published name, live or left behind, and its provider's pid.
    int list(const QueryOptions& options);
    // The provider's interface version and hash, its getVersionString, its pid, and the path of
    // the client library this process loaded (or why it could not: libraryError). Any problem
    // is a failure: stdout then stays empty (but for --json's object).
    int info(const QueryOptions& options, const ClientLibrary& library,
             const std::string& libraryError);

  private:
    // Fills in what the provider says about itself; false with the reason in *problem.
    bool askProvider(const std::string& instance, nlohmann::json* out, std::string* problem);

    tools::LinePrinter& printer;
};

}  // namespace zubo::client
