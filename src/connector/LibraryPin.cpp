#include "LibraryPin.h"

#include <android/log.h>
#include <dlfcn.h>
#include <link.h>

#include <atomic>
#include <cstdint>

#include "Fence.h"

namespace zubo::client {
namespace {

struct Search {
    uintptr_t address = 0;
    bool found = false;
    // The object's own name, valid while it is loaded (this code is in it). Empty or null: the
    // main program.
    const char* file = nullptr;
};

// Finds the loaded object whose segments hold search->address. Runs inside the loader with its
// lock held, and the loader is built without exceptions: nothing here may allocate or throw.
int findObject(struct dl_phdr_info* info, size_t, void* data) {
    auto* search = static_cast<Search*>(data);
    for (int i = 0; i < info->dlpi_phnum; i++) {
        const auto& segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_LOAD) continue;
        const uintptr_t start = info->dlpi_addr + segment.p_vaddr;
        if (search->address >= start && search->address - start < segment.p_memsz) {
            search->found = true;
            search->file = info->dlpi_name;
            return 1;
        }
    }
    return 0;
}

std::atomic<bool> pinned{false};

}  // namespace

void keepLibraryLoadedUntilExit() noexcept {
    if (pinned.exchange(true, std::memory_order_acq_rel)) return;
    Search search;
    search.address = reinterpret_cast<uintptr_t>(&keepLibraryLoadedUntilExit);
    dl_iterate_phdr(findObject, &search);
    // Built into the program itself (as the white-box tests link it), there is nothing to keep:
    // a program is never unloaded.
    if (search.found && (search.file == nullptr || search.file[0] == '\0')) return;
    // A second handle to ourselves, never closed: the loader unmaps a library only once every
    // handle to it is closed, so the host's dlclose leaves us mapped. (RTLD_NODELETE alone
    // would not do: bionic applies it only to a library it loads anew, not to one already
    // loaded.)
    if (!search.found || dlopen(search.file, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE) == nullptr) {
        const char* why = search.found ? dlerror() : "not found among the loaded objects";
        __android_log_print(ANDROID_LOG_ERROR, kLogTag, "keep library loaded failed: %s",
                            why != nullptr ? why : "unknown");
    }
}

}  // namespace zubo::client
