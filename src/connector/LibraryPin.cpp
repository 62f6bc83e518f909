#include "LibraryPin.h"

#include <android/log.h>
#include <dlfcn.h>
#include <link.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "Fence.h"

namespace zubo::client {
namespace {

struct Search {
    uintptr_t address = 0;
    bool found = false;
    std::string file;  // empty: the main program
};

// Finds the loaded object whose segments hold search->address.
int findObject(struct dl_phdr_info* info, size_t, void* data) {
    auto* search = static_cast<Search*>(data);
    for (int i = 0; i < info->dlpi_phnum; i++) {
        const auto& segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_LOAD) continue;
        const uintptr_t start = info->dlpi_addr + segment.p_vaddr;
        if (search->address >= start && search->address - start < segment.p_memsz) {
            search->found = true;
            if (info->dlpi_name != nullptr) search->file = info->dlpi_name;
            return 1;
        }
    }
    return 0;
}

std::atomic<bool> pinned{false};

}  // namespace

void keepLibraryLoadedUntilExit() {
    if (pinned.exchange(true, std::memory_order_acq_rel)) return;
    fenced("keep library loaded", [] {
        Search search;
        search.address = reinterpret_cast<uintptr_t>(&keepLibraryLoadedUntilExit);
        dl_iterate_phdr(findObject, &search);
        // Built into the program itself (as the white-box tests link it), there is nothing to
        // keep: a program is never unloaded.
        if (search.found && search.file.empty()) return;
        // Opening ourselves again with RTLD_NODELETE makes later dlclose calls leave us mapped
        // (bionic and glibc both honour it on a library already loaded). Never closed.
        if (!search.found ||
            dlopen(search.file.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE) == nullptr) {
            const char* why = search.found ? dlerror() : "not found among the loaded objects";
            __android_log_print(ANDROID_LOG_ERROR, kLogTag, "keep library loaded failed: %s",
                                why != nullptr ? why : "unknown");
        }
    });
}

}  // namespace zubo::client
