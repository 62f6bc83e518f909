// The provider simulator's process: command line, scenario, publishing, thread pool, signals.
#pragma once

namespace zubo::sim {

class SimRunner {
  public:
    // Returns the process exit status: 2 for bad usage or a bad scenario, 1 when the service
    // cannot be published. Serving does not return: SIGINT/SIGTERM end the process with 0.
    static int run(int argc, char** argv);
};

}  // namespace zubo::sim
