/*
 * Each public call takes one mutex, wipes a status line still on the terminal, then writes and
 * flushes its text, so output from several threads stays whole.
 */
#include "LinePrinter.h"

#include <cstdio>

namespace zubo::tools {

LinePrinter& LinePrinter::instance() {
    // Never destroyed: binder threads may still print while the process exits.
    static auto* printer = new LinePrinter;
    return *printer;
}

// The caller already holds the lock; std::mutex is not recursive, so taking it again here would
// deadlock.
void LinePrinter::clearStatusLocked() {
    if (!statusShown) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    statusShown = false;
}

void LinePrinter::out(const std::string& line) {
    std::lock_guard<std::mutex> guard(lock);
    clearStatusLocked();
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void LinePrinter::err(const std::string& line) {
    std::lock_guard<std::mutex> guard(lock);
    clearStatusLocked();
    // Pushes out pending stdout first, so both streams keep their order when they lead to the same
    // terminal.
    std::fflush(stdout);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

void LinePrinter::prompt(const std::string& text) {
    std::lock_guard<std::mutex> guard(lock);
    clearStatusLocked();
    std::fflush(stdout);
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
}

void LinePrinter::status(const std::string& text) {
    std::lock_guard<std::mutex> guard(lock);
    clearStatusLocked();
    // The old status is gone by now, so statusShown stays false.
    if (text.empty()) return;
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
    statusShown = true;
}

}  // namespace zubo::tools
