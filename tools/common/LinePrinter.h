// Whole lines to stdout or stderr from any thread. Binder threads print while the main thread
// does, and the tools' output is read line by line by scripts, so a line is never interleaved
// with another and is written as soon as it is complete.
//
// A tool is a Unix command: output it cannot write ends it. A closed pipe (a reader such as
// `head` that has had enough) ends it as quietly as SIGPIPE ends any command; any other failure
// to write stdout (a full disk, stdout closed) ends it with one line on stderr and exit status 1.
// Either way the process ends on the spot, from whichever thread printed, as nothing it does
// next could be seen.
#pragma once

#include <mutex>
#include <string>

namespace zubo::tools {

class LinePrinter {
  public:
    // Once, first thing in main, before any thread starts or any file is opened. `program`
    // starts the failure line; `beforeExit` (may be null) runs just before the process ends on
    // lost output (a provider withdraws its name, as it does when it stops). A standard
    // descriptor the tool was started without is taken by /dev/null, so that no file opened
    // later becomes "stdout"; stdout's placeholder is open for reading only, so that writing
    // to it still fails, as writing to a closed stdout does.
    void start(std::string program, void (*beforeExit)() = nullptr);

    // Lines printed while a transient status line is shown (see status()) first clear it.
    void out(const std::string& line);
    void err(const std::string& line);
    // Text of several lines (help, a version) on stdout, as it is.
    void text(const std::string& text);

    // A status line on stderr that the next line overwrites (for a terminal only; the caller
    // decides). An empty text clears it.
    void status(const std::string& text);

    // A prompt on stderr, as a shell writes one, left for the input that follows it.
    void prompt(const std::string& text);

    static LinePrinter& instance();

  private:
    void clearStatusLocked();
    void writeOutLocked(const std::string& bytes);
    [[noreturn]] void outputLostLocked(int error);

    // Recursive: what runs before the exit on lost output may log, and log lines are printed.
    std::recursive_mutex lock;
    bool statusShown = false;
    std::string program = "zubo";
    void (*beforeExit)() = nullptr;
};

}  // namespace zubo::tools
