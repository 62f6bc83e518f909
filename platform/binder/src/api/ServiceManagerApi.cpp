// AServiceManager_* functions.
#include <android/binder_manager.h>

#include "Testing.h"
#include "process/ForkGuard.h"
#include "registry/ServiceManager.h"

binder_exception_t AServiceManager_addService(AIBinder* binder, const char* instance) {
    ForkGuard::enter("AServiceManager_addService");
    return ServiceManager::instance().addService(binder, instance);
}

AIBinder* AServiceManager_checkService(const char* instance) {
    testing::countCheckService();
    ForkGuard::enter("AServiceManager_checkService");
    return ServiceManager::instance().checkService(instance);
}

AIBinder* AServiceManager_getService(const char* instance) {
    testing::countCheckService();
    ForkGuard::enter("AServiceManager_getService");
    return ServiceManager::instance().getService(instance);
}

AIBinder* AServiceManager_waitForService(const char* instance) {
    testing::countWaitForService();
    ForkGuard::enter("AServiceManager_waitForService");
    return ServiceManager::instance().waitForService(instance);
}
