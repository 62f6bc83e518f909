// The service registry on disk: a private folder holding one Unix socket per published
// instance name.
//
// The folder is $ZUBO_BINDER_DIR, else $XDG_RUNTIME_DIR/zubo-binder, else
// /tmp/zubo-binder-<uid>. It is created with mode 0700 and refused (with an error log line)
// when it is a symlink, not a folder, owned by another user, or open to group or others.
#pragma once

#include <optional>
#include <string>

class Registry {
  public:
    // The checked folder, created if missing; nullopt (logged) if it cannot be trusted.
    static std::optional<std::string> directory();

    // The socket path for an instance name in dir, or nullopt if the name cannot be used.
    static std::optional<std::string> socketPath(const std::string& dir,
                                                 const std::string& instance);

    // A listening socket published at path: bound under a temporary name, then renamed over
    // path, so a stale socket left by a killed service is simply replaced. -1 on failure.
    static int publish(const std::string& dir, const std::string& path);

    // A socket connected to the service at path, or -1 (errno set) if none is listening.
    static int connectTo(const std::string& path);
};
