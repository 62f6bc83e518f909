// The object behind AIBinder_Class.
#pragma once

#include <android/binder_ibinder.h>

#include <string>

struct AIBinder_Class {
    std::string descriptor;
    AIBinder_Class_onCreate onCreate = nullptr;
    AIBinder_Class_onDestroy onDestroy = nullptr;
    AIBinder_Class_onTransact onTransact = nullptr;
    AIBinder_onDump onDump = nullptr;
    AIBinder_handleShellCommand handleShellCommand = nullptr;
    // Whether user transactions start with the interface descriptor as a token.
    bool writeHeader = true;
};
