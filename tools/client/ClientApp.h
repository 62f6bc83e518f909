// zubo-client's command line: global options, the subcommands, and the session mode that reads
// further subcommands from stdin in the same process.
#pragma once

#include <string>
#include <vector>

namespace zubo::client {

class ClientApp {
  public:
    // Returns the process exit status (see ClientCommands.h).
    static int run(int argc, char** argv);

    // Splits a session line like a shell does: blanks separate words, quotes ('...' or "...")
    // group them, a backslash escapes the next character. False on an unclosed quote.
    static bool splitWords(const std::string& line, std::vector<std::string>* words);
};

}  // namespace zubo::client
