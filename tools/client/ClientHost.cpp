/*
 * Builds the library, callback and command objects when a subcommand first needs them and hands
 * out the same ones afterwards, so state kept in ClientCommands carries over between commands.
 */
#include "ClientHost.h"

namespace zubo::client {

ClientHost::ClientHost(std::string libraryPath, tools::LinePrinter& printer)
    : libraryPath(std::move(libraryPath)),
      linePrinter(printer),
      events(ClientEvents::instance()),
      serviceQuery(printer) {
}

bool ClientHost::load() {
    if (loadedLibrary == nullptr) {
        // Never deleted: the library and binder threads use these until the process ends.
        loadedLibrary = new ClientLibrary;
        callback = new PrintingCallback(linePrinter, events);
        // Tried once per process: the pointer is set even if loading fails, so later calls report
        // the same `libraryError`, and library() has an object to return.
        loadedLibrary->load(libraryPath, &libraryError);
    }
    return loadedLibrary->loaded();
}

ClientCommands* ClientHost::commands() {
    if (!load()) {
        linePrinter.err("zubo-client: " + loadFailure());
        return nullptr;
    }
    if (clientCommands == nullptr) {
        clientCommands = new ClientCommands(*loadedLibrary, *callback, linePrinter, events);
    }
    return clientCommands;
}

ServiceQuery& ClientHost::query() {
    return serviceQuery;
}

const ClientLibrary& ClientHost::library() {
    load();
    return *loadedLibrary;
}

}  // namespace zubo::client
