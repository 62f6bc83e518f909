/*
 * Turns strings into in-memory files, byte vectors and raw pointer bytes, and reads descriptors
 * and byte vectors back as strings.
 */
#include "TestData.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

namespace zubo::test {

int memfdWith(const std::string& contents) {
    int fd = memfd_create("zubo-test", MFD_CLOEXEC);
    // A short write counts as a failure too, so a caller never gets a descriptor with partial
    // contents.
    if (fd >= 0 && write(fd, contents.data(), contents.size()) != ssize_t(contents.size())) {
        close(fd);
        fd = -1;
    }
    return fd;
}

std::string contentsOf(int fd) {
    std::string text;
    char buffer[256];
    ssize_t n;
    off_t offset = 0;
    // pread ignores the file offset, which matters because memfdWith leaves it at the end, where a
    // plain read would return nothing.
    while ((n = pread(fd, buffer, sizeof(buffer), offset)) > 0) {
        text.append(buffer, n);
        offset += n;
    }
    return text;
}

bool isOpen(int fd) {
    return fcntl(fd, F_GETFD) != -1;
}

std::vector<uint8_t> bytes(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

std::string text(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

std::string pointerBytes(const KMXCallback* callback) {
    std::string data(sizeof(callback), '\0');
    std::memcpy(data.data(), &callback, sizeof(callback));
    return data;
}

}  // namespace zubo::test
