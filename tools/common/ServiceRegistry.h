// What is published, as the tools show it: the registry folder, each published name, and the
// pid of the process serving it. Only the Linux binder stand-in can tell (through its
// binder_testing hooks); built for a device, where the servicemanager keeps this to itself,
// available() is false and the rest answers that it does not know.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace zubo::tools {

class ServiceRegistry {
  public:
    // What listens under a name.
    enum class State {
        None,        // nothing: never published
        LeftBehind,  // an entry whose service is gone
        Answers,     // a service that takes connections and answers them
        Silent,      // a service that takes connections but does not answer (stopped, say)
        Busy,        // a service whose queue of connections stays full, or at its limit
    };

    struct Entry {
        std::string instance;
        pid_t pid = 0;  // the serving process; 0: the name was left behind by a service gone
        State state = State::None;
    };

    static bool available();

    // The folder; nullopt with the reason in *error when it cannot be used (or on a device).
    static std::optional<std::string> folder(std::string* error);

    // Whether the stand-in refuses the registry folder, with its reason in *why; false on a
    // device, where nothing here can tell. Every lookup would fail, so a tool says so at once.
    static bool refused(std::string* why);

    // Every published name, sorted; nullopt as for folder(). Takes about 2 s at most, however
    // many services do not answer.
    static std::optional<std::vector<Entry>> published(std::string* error);

    // What listens under instance, in about 2 s at most; nullopt when that cannot be known (the
    // folder cannot be used, or a device).
    static std::optional<Entry> lookAt(const std::string& instance);

    // The pid serving instance: 0 when nothing answers under that name, nullopt when that
    // cannot be known (the folder cannot be used, or a device).
    static std::optional<pid_t> pidOf(const std::string& instance);

    // For a service process about to end: its names are no longer found (each only if it is
    // still this process's). A device's service manager does this by itself when the process
    // is gone; the stand-in needs telling.
    static void withdrawPublished();
};

}  // namespace zubo::tools
