// zubo-client's list and info: what is published and what the provider says about itself, asked
// of the registry and of the service directly, under any instance name. The library always
// looks up the default name; these do not go through it.
#pragma once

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
    ServiceQuery(ClientLibrary& library, std::string libraryError, tools::LinePrinter& printer);

    // The registry folder, each published name, live or left behind, and its provider's pid.
    int list(const QueryOptions& options);
    // The provider's interface version and hash, its getVersionString, its pid, and the path of
    // the client library this process loaded.
    int info(const QueryOptions& options);

  private:
    ClientLibrary& library;
    const std::string libraryError;  // why the library is not loaded, if it is not
    tools::LinePrinter& printer;
};

}  // namespace zubo::client
