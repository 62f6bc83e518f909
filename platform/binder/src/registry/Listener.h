// A published service's listening socket and the thread that takes its connections.
//
// Each connection is checked (the client must run as our user), answered with a hello, and
// handed to a Connection serving the service's object. Running out of descriptors or memory
// (EMFILE, ENFILE, ENOBUFS, ENOMEM) is logged once, waited out with back-off (2 ms doubling to
// kMaxBackoff), and accepting goes on; queued clients wait meanwhile, each up to its own connect
// time-out. At most kMaxConnections connections live at once: past that, a client is answered
// "busy" and closed at once (its lookup fails, logged), until one of the live ones ends.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class Connection;
class LocalBinder;

class Listener : public std::enable_shared_from_this<Listener> {
  public:
    static constexpr size_t kMaxConnections = 64;
    static constexpr std::chrono::milliseconds kMaxBackoff{100};

    // The service's object with a new strong reference, or null once it is no longer published.
    using RootSource = std::function<LocalBinder*()>;

    // Takes ownership of a listening socket and starts accepting on it. Null (logged, socket
    // closed) if its thread cannot start.
    static std::shared_ptr<Listener> start(int fd, std::string instance, RootSource root);

    // Stops accepting; the socket closes on the listener's thread, which then ends.
    void stop();

  private:
    Listener(int fd, std::string instance, RootSource root);
    void run();
    void admit(int fd);
    // Sleeps for delay; false if stopped meanwhile.
    bool pause(std::chrono::milliseconds delay);
    bool isStopped();
    // Live connections, forgetting those that ended. The listener thread's own.
    size_t liveConnections();

    const int fd;
    const std::string instance;
    const RootSource root;

    std::mutex lock;
    std::condition_variable wake;
    bool stopped = false;  // guarded by lock

    // The listener thread's own (no lock).
    std::vector<std::weak_ptr<Connection>> connections;
    bool atLimit = false;
};
