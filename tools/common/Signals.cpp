/*
 * Reads each wanted signal's current action and blocks, in the calling thread, those not set to be
 * ignored, so a later sigwait can take them.
 */
#include "Signals.h"

#include <pthread.h>

namespace zubo::tools {

sigset_t blockUnlessIgnored(std::initializer_list<int> wanted) {
    sigset_t set;
    sigemptyset(&set);
    for (int number : wanted) {
        struct sigaction current = {};
        if (sigaction(number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
        sigaddset(&set, number);
    }
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    return set;
}

}  // namespace zubo::tools
