#include "ClientHost.h"

namespace zubo::client {

ClientHost::ClientHost(std::string libraryPath, tools::LinePrinter& printer)
    : libraryPath(std::move(libraryPath)), printer(printer), events(ClientEvents::instance()) {
}

bool ClientHost::load() {
    if (library == nullptr) {
        // Never deleted: the library and binder threads use these until the process ends.
        library = new ClientLibrary;
        callback = new PrintingCallback(printer, events);
        library->load(libraryPath, &libraryError);
    }
    return library->loaded();
}

ClientCommands* ClientHost::commands() {
    if (!load()) {
        printer.err("zubo-client: cannot load " + libraryPath + ": " + libraryError);
        return nullptr;
    }
    if (clientCommands == nullptr) {
        clientCommands = new ClientCommands(*library, *callback, printer, events);
    }
    return clientCommands;
}

ServiceQuery* ClientHost::query() {
    load();
    if (serviceQuery == nullptr) {
        serviceQuery = new ServiceQuery(*library, libraryError, printer);
    }
    return serviceQuery;
}

}  // namespace zubo::client
