#include "ProgressLine.h"

#include <unistd.h>

#include <cstdio>

namespace zubo::client {

ProgressLine::ProgressLine(tools::LinePrinter& printer, std::string what,
                           std::chrono::steady_clock::time_point start,
                           std::chrono::milliseconds quietFor)
    : printer(printer), what(std::move(what)), start(start) {
    if (isatty(STDERR_FILENO) == 1) drawer = std::thread([this, quietFor] { run(quietFor); });
}

ProgressLine::~ProgressLine() {
    {
        std::lock_guard<std::mutex> guard(lock);
        // Set under lock, so the change cannot fall between run's check of done and its wait,
        // where the notification would be lost.
        done = true;
    }
    finished.notify_all();
    if (drawer.joinable()) drawer.join();
}

double ProgressLine::elapsed() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void ProgressLine::run(std::chrono::milliseconds quietFor) {
    static const char* const spinner[] = {"|", "/", "-", "\\"};
    std::unique_lock<std::mutex> guard(lock);
    // Done within quietFor: nothing was drawn, so nothing needs clearing.
    if (finished.wait_for(guard, quietFor, [this] { return done; })) return;
    for (unsigned tick = 0; !done; ++tick) {
        char text[256];
        std::snprintf(text, sizeof(text), "%s %s %.1f s (Ctrl-C stops)", spinner[tick % 4],
                      what.c_str(), elapsed());
        printer.status(text);
        finished.wait_for(guard, std::chrono::milliseconds(100), [this] { return done; });
    }
    printer.status("");
}

}  // namespace zubo::client
