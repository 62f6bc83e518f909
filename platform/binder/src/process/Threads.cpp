#include "process/Threads.h"

#include <exception>
#include <thread>

#include "Log.h"

bool startThread(const char* what, std::function<void()> body) {
    try {
        std::thread(std::move(body)).detach();
        return true;
    } catch (const std::exception& e) {
        BINDER_LOGE("cannot start a thread for %s: %s", what, e.what());
    } catch (...) {
        BINDER_LOGE("cannot start a thread for %s", what);
    }
    return false;
}
