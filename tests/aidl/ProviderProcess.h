// A service run in a forked child for the lifetime of this object. Construct it before the
// test process starts any thread. The child gets its own service registry folder, shared with
// this process, so concurrently running test processes never see each other's services.
#pragma once

#include <sys/types.h>

#include <string>

class ProviderProcess {
  public:
    explicit ProviderProcess(void (*serve)());
    ~ProviderProcess();
    ProviderProcess(const ProviderProcess&) = delete;
    ProviderProcess& operator=(const ProviderProcess&) = delete;

  private:
    std::string registry;
    pid_t pid = -1;
};
