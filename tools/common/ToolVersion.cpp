#include "ToolVersion.h"

#include <aidl/vendor/zubo/hardware/zubocameraprovider/IZuboCameraProvider.h>
#include <dlfcn.h>
#include <elf.h>
#include <limits.h>
#include <link.h>

#include <cstdlib>

namespace zubo::tools {
namespace {

using aidl::vendor::zubo::hardware::zubocameraprovider::IZuboCameraProvider;

struct Search {
    uintptr_t address;
    std::string id;  // hex
};

// The build ID note of the loaded object one of whose segments holds search->address.
int findBuildId(struct dl_phdr_info* info, size_t, void* cookie) {
    auto* search = static_cast<Search*>(cookie);
    bool holds = false;
    for (int i = 0; i < info->dlpi_phnum && !holds; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        const uintptr_t start = info->dlpi_addr + segment.p_vaddr;
        holds = segment.p_type == PT_LOAD && search->address >= start &&
                search->address < start + segment.p_memsz;
    }
    if (!holds) return 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_NOTE) continue;
        const char* at = reinterpret_cast<const char*>(info->dlpi_addr + segment.p_vaddr);
        const char* end = at + segment.p_memsz;
        while (at + sizeof(ElfW(Nhdr)) <= end) {
            const auto* note = reinterpret_cast<const ElfW(Nhdr)*>(at);
            const char* name = at + sizeof(ElfW(Nhdr));
            const char* desc = name + ((note->n_namesz + 3) & ~3u);
            const char* next = desc + ((note->n_descsz + 3) & ~3u);
            if (next > end) break;
            if (note->n_type == NT_GNU_BUILD_ID && note->n_namesz == 4 &&
                std::string(name, 3) == "GNU") {
                static const char digits[] = "0123456789abcdef";
                for (uint32_t b = 0; b < note->n_descsz; ++b) {
                    const auto byte = static_cast<unsigned char>(desc[b]);
                    search->id += digits[byte >> 4];
                    search->id += digits[byte & 0xf];
                }
                return 1;
            }
            at = next;
        }
    }
    return 1;
}

}  // namespace

std::string interfaceVersionLine() {
    return "interface: " + std::string(IZuboCameraProvider::descriptor) + " version " +
           std::to_string(IZuboCameraProvider::version) + ", hash " + IZuboCameraProvider::hash;
}

std::string loadedObjectText(const void* address) {
    Dl_info info = {};
    if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) return "";
    char resolved[PATH_MAX];
    std::string text = realpath(info.dli_fname, resolved) != nullptr ? resolved : info.dli_fname;
    Search search{reinterpret_cast<uintptr_t>(address), ""};
    dl_iterate_phdr(findBuildId, &search);
    return text + (search.id.empty() ? ", no build ID" : ", build ID " + search.id);
}

}  // namespace zubo::tools
