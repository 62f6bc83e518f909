// The test provider as a program of its own, for hosts that must not link the NDK.
#include <cstring>

#include "FakeProvider.h"

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--wrong-interface") == 0) {
        serveWrongInterface();
    }
    FakeProvider::serve();
}
