// What the subcommands need from the host process, made on first need and kept for its life
// (binder threads use them until it ends): the loaded library, the host callback, and the
// objects that run the subcommands.
#pragma once

#include <string>

#include "ClientCommands.h"
#include "ClientEvents.h"
#include "ClientLibrary.h"
#include "LinePrinter.h"
#include "PrintingCallback.h"
#include "ServiceQuery.h"

namespace zubo::client {

class ClientHost {
  public:
    ClientHost(std::string libraryPath, tools::LinePrinter& printer);

    // The commands that drive the library; null, with the reason printed, when it cannot be
    // loaded.
    ClientCommands* commands();
    // The same, but only once made: null before any command needed the library.
    ClientCommands* loadedCommands() {
        return clientCommands;
    }

    // list and info, which work without the library.
    ServiceQuery& query();

    // The library, loaded on first need; loaded() is false when it cannot be, and loadError()
    // says why.
    const ClientLibrary& library();
    const std::string& loadError() const {
        return libraryError;
    }
    // "cannot load PATH: why", as commands() prints it.
    std::string loadFailure() const {
        return "cannot load " + libraryPath + ": " + libraryError;
    }
    tools::LinePrinter& printer() {
        return linePrinter;
    }

  private:
    bool load();

    const std::string libraryPath;
    tools::LinePrinter& linePrinter;
    ClientEvents& events;
    ClientLibrary* loadedLibrary = nullptr;
    PrintingCallback* callback = nullptr;
    std::string libraryError;
    ClientCommands* clientCommands = nullptr;
    ServiceQuery serviceQuery;
};

}  // namespace zubo::client
