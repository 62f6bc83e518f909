// Whole lines to stdout or stderr from any thread. Binder threads print while the main thread
// does, and the tools' output is read line by line by scripts, so a line is never interleaved
// with another and is flushed as soon as it is complete.
#pragma once

#include <mutex>
#include <string>

namespace zubo::tools {

class LinePrinter {
  public:
    // Lines printed while a transient status line is shown (see status()) first clear it.
    void out(const std::string& line);
    void err(const std::string& line);

    // A status line on stderr that the next line overwrites (for a terminal only; the caller
    // decides). An empty text clears it.
    void status(const std::string& text);

    // A prompt on stderr, as a shell writes one, left for the input that follows it.
    void prompt(const std::string& text);

    static LinePrinter& instance();

  private:
    void clearStatusLocked();

    std::mutex lock;
    bool statusShown = false;
};

}  // namespace zubo::tools
