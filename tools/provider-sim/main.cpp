// zubo-provider-sim: publishes a scripted IZuboCameraProvider and serves it until SIGINT/SIGTERM.
#include "SimRunner.h"

int main(int argc, char** argv) {
    return zubo::sim::SimRunner::run(argc, argv);
}
