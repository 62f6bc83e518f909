// zubo-client's command line: global options, the subcommands, and the session mode that reads
// further subcommands from stdin in the same process.
#pragma once

namespace zubo::client {

class ClientApp {
  public:
    // Returns the process exit status (see ClientCommands.h).
    static int run(int argc, char** argv);
};

}  // namespace zubo::client
