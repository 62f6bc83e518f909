// One stream socket of a connection.
//
// A connection between two processes has a primary lane, made when the client first connects,
// and, on the client's side, private lanes: one per client thread that calls the service (up
// to a cap), each its own socket to the same service. A private lane carries only that
// thread's calls, their replies, and calls nested in them, strictly one after the other, so
// the caller reads its own reply and the service's thread for the lane runs the call it read:
// no other thread is woken on the way. The primary lane carries everything else (calls the
// service starts, oneway calls, calls of threads beyond the cap, reference releases) and is
// read by whichever thread holds its reader role.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "wire/Wire.h"

struct PendingCall;

class Lane {
  public:
    enum class Kind { Primary, Private };

    Lane(int fd, Kind kind);
    ~Lane();  // closes the socket
    Lane(const Lane&) = delete;
    Lane& operator=(const Lane&) = delete;

    // Writes one frame; serialised per lane. False if the peer is gone or took nothing for the
    // stall time-out (the socket is then shut down, so that its reader sees the end too).
    bool send(const wire::Header& header, const uint8_t* data, const wire::Object* objects,
              const int* fds);
    // Reads one frame. REQUIRES: the caller holds the lane's reader role.
    wire::ReadResult read(wire::Frame* frame, const char** why, bool nonBlockingStart) {
        return wire::readFrame(fd, frame, why, nonBlockingStart, kind == Kind::Private);
    }
    // Wakes a reader blocked on the lane and makes later reads and writes fail.
    void shutdown();

    int socket() const {
        return fd;
    }
    bool isPrivate() const {
        return kind == Kind::Private;
    }

    Kind kind;  // set before the lane is shared

    // Gives up the reader role and wakes whoever waits for it: one caller waiting for its
    // reply, and one other thread. REQUIRES: state held.
    void releaseRoleLocked();

    bool isShutDown() const {
        return shutDown.load(std::memory_order_acquire);
    }

    // What the lane's readers share, apart from the connection's lock (and, when both are
    // taken, after it): the reader role, and the calls waiting for a reply on this lane.
    std::mutex state;
    std::condition_variable roleFree;  // for threads other than waiting callers
    bool reading = false;              // guarded by state: someone holds the reader role
    uint32_t waitingReaders = 0;       // guarded by state: callers waiting for the role
    uint32_t waitingOthers = 0;        // guarded by state: others waiting on roleFree
    std::unordered_map<uint64_t, PendingCall*> pending;  // guarded by state

  private:
    const int fd;
    std::mutex writeLock;  // held for a whole frame
    std::atomic<bool> shutDown{false};
};
