// Starting threads without letting an exception out of a C entry point.
#pragma once

#include <functional>

// Starts a detached thread running body. False (logged under what) if no thread could be made,
// as when the process is out of threads or memory; the caller then fails or retries.
bool startThread(const char* what, std::function<void()> body);
