// One line a session reads, split into words as a shell splits a simple command: blanks separate
// words; '...' keeps everything up to the next quote as it is; "..." too, except that a backslash
// before " or \ stands for that character; elsewhere a backslash stands for the character after
// it; a # at the start of a word begins a comment that runs to the end of the line.
#pragma once

#include <string>
#include <vector>

namespace zubo::client {

class SessionLine {
  public:
    // False, with *words left empty, on an unclosed quote.
    static bool split(const std::string& line, std::vector<std::string>* words);
};

}  // namespace zubo::client
