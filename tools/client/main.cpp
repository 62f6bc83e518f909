// zubo-client: a command-line camera host for libzubo.lor.zubocameraprovider.client.
#include "ClientApp.h"

int main(int argc, char** argv) {
    return zubo::client::ClientApp::run(argc, argv);
}
