// Keeping the library mapped until the process exits.
#pragma once

namespace zubo::client {

// Once a callback binder object has been handed to the service, the service may call it, or
// its death may be reported to the library, at any time until the process exits: the code they
// run must stay mapped even if the host unloads the library. Logs a failure; never throws.
void keepLibraryLoadedUntilExit();

// Whether keepLibraryLoadedUntilExit() has been called: the library will not be unmapped.
bool libraryKeptLoaded();

}  // namespace zubo::client
