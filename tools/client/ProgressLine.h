// While it lives, a line on a terminal's stderr that says how long the client has been waiting:
// "/ waiting for the provider's answer 3.2 s (Ctrl-C stops)". A thread of its own redraws it, so
// the waiting thread may be blocked anywhere, inside the library's lookup or a call to a
// stopped provider. Nothing is shown when stderr is not a terminal.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "LinePrinter.h"

namespace zubo::client {

class ProgressLine {
  public:
    // Shown once `quietFor` has passed, so that quick calls leave no trace; the time shown is
    // counted from `start` (when the command began to wait, which may be earlier).
    ProgressLine(tools::LinePrinter& printer, std::string what,
                 std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now(),
                 std::chrono::milliseconds quietFor = std::chrono::milliseconds(300));
    // Clears the line.
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // Seconds since start.
    double elapsed() const;

  private:
    void run(std::chrono::milliseconds quietFor);

    tools::LinePrinter& printer;
    const std::string what;
    const std::chrono::steady_clock::time_point start;
    std::mutex lock;
    std::condition_variable finished;
    bool done = false;  // guarded by lock
    std::thread drawer;
};

}  // namespace zubo::client
