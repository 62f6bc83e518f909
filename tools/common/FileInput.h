// Files named on a command line or in a scenario. A FIFO, a device or a folder given by mistake
// must neither block the tools nor flood them, so every file is opened without blocking, accepted
// only when it is a regular file (a memfd is one), and read only up to a limit.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zubo::tools {

// Reads a whole regular file of at most `limit` bytes. On failure returns false, leaves *out
// alone and says why in *error ("a FIFO, not a regular file", "2000000 bytes, over the limit
// of 1048576", or strerror of the failing call). `limitName` names the limit in that message
// instead ("the limit of one binder transaction (1040384 bytes)").
bool readFile(const std::string& path, size_t limit, std::vector<uint8_t>* out, std::string* error,
              const std::string& limitName = "");

// Why a file of this mode is refused: "a FIFO, not a regular file", and the like.
std::string notRegular(mode_t mode);

// Opens a regular file read-only (close-on-exec), to be handed over as a descriptor. Returns
// -1 and says why in *error for anything else.
int openRegularFile(const std::string& path, std::string* error);

// Opens a file to write (close-on-exec): a regular file, or a new one made here (mode 0644;
// *created says which). Anything else is refused as above, before it is opened: a FIFO would
// hold the open until a reader came, and a device is not a file to write a reply into.
int openRegularFileForWriting(const std::string& path, bool* created, std::string* error);

// Writes all the bytes, through short writes and interruptions. On failure returns false and
// says why in *error (strerror).
bool writeAll(int fd, const std::vector<uint8_t>& bytes, std::string* error);

}  // namespace zubo::tools
