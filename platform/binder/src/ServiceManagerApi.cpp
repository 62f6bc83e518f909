// AServiceManager_* functions.
#include <android/binder_manager.h>

#include "ServiceManager.h"
#include "Testing.h"

// Forwards the C entry points to the one ServiceManager, counting lookups and waits for the test
// hooks before the arguments are checked.
binder_exception_t AServiceManager_addService(AIBinder* binder, const char* instance) {
    return ServiceManager::instance().addService(binder, instance);
}

AIBinder* AServiceManager_checkService(const char* instance) {
    testing::countCheckService();
    return ServiceManager::instance().checkService(instance);
}

// Does not wait: the same single lookup as AServiceManager_checkService, added to the same
// counter.
AIBinder* AServiceManager_getService(const char* instance) {
    testing::countCheckService();
    return ServiceManager::instance().checkService(instance);
}

AIBinder* AServiceManager_waitForService(const char* instance) {
    testing::countWaitForService();
    return ServiceManager::instance().waitForService(instance);
}
