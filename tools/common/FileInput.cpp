#include "FileInput.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zubo::tools {
namespace {

std::string kindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a plain file";
}

// Opens without blocking (a FIFO would otherwise hold the open until its other end came) and
// keeps the descriptor only for a regular file, which never blocks: the flag is cleared again,
// as it would only surprise whoever receives the descriptor.
int openIfRegular(const std::string& path, int flags, std::string* error) {
    int fd = open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0644);
    struct stat st = {};
    if (fd < 0 || fstat(fd, &st) != 0) {
        *error = std::strerror(errno);
        if (fd >= 0) close(fd);
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        *error = notRegular(st.st_mode);
        close(fd);
        return -1;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

}  // namespace

std::string notRegular(mode_t mode) {
    return kindOf(mode) + ", not a regular file";
}

int openRegularFileForWriting(const std::string& path, bool* created, std::string* error) {
    *created = false;
    // Refused before it is opened: opening a device for writing may already do something.
    struct stat st = {};
    bool exists = stat(path.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        *error = notRegular(st.st_mode);
        return -1;
    }
    // O_EXCL for a new file, so that *created is only ever true for a file made here.
    int fd = openIfRegular(path, O_WRONLY | (exists ? 0 : O_CREAT | O_EXCL), error);
    *created = fd >= 0 && !exists;
    return fd;
}

int openRegularFile(const std::string& path, std::string* error) {
    return openIfRegular(path, O_RDONLY, error);
}

bool writeAll(int fd, const std::vector<uint8_t>& bytes, std::string* error) {
    for (size_t done = 0; done < bytes.size();) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            *error = n < 0 ? std::strerror(errno) : "nothing written";
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

bool readFile(const std::string& path, size_t limit, std::vector<uint8_t>* out, std::string* error,
              const std::string& limitName) {
    int fd = openRegularFile(path, error);
    if (fd < 0) return false;
    const std::string overLimit =
            ", over " + (limitName.empty() ? "the limit of " + std::to_string(limit) : limitName);
    struct stat st = {};
    if (fstat(fd, &st) == 0 && static_cast<uint64_t>(st.st_size) > limit) {
        *error = std::to_string(st.st_size) + " bytes" + overLimit;
        close(fd);
        return false;
    }
    std::vector<uint8_t> bytes;
    uint8_t buffer[16384];
    bool ok = true;
    // Read to the end rather than trusting st_size: a file may grow, and /proc files report 0.
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *error = std::strerror(errno);
            ok = false;
            break;
        }
        if (n == 0) break;
        if (bytes.size() + static_cast<size_t>(n) > limit) {
            *error = "more than " + std::to_string(limit) + " bytes" + overLimit;
            ok = false;
            break;
        }
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    close(fd);
    if (ok) *out = std::move(bytes);
    return ok;
}

}  // namespace zubo::tools
