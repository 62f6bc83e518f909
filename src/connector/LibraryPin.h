// Keeping the library mapped until the process exits.
#pragma once

namespace zubo::client {

// Once the binder runtime holds the library's functions (a death link, the callback binder
// object handed to the service), they may be called at any time until the process exits: the
// code must stay mapped even if the host unloads the library. Takes the dynamic loader's lock:
// never call it with a lock of ours held. Allocates nothing; logs a failure; never throws.
void keepLibraryLoadedUntilExit() noexcept;

}  // namespace zubo::client
