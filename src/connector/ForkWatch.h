// Binder state belongs to the process that made it. A child forked after the library began to use
// binder inherits the parent's proxy, registration flag and lock as the parent's other threads
// left them (the lock possibly held by a thread the child does not have), and its binder runtime
// is the parent's, which a device may abort on. The library refuses binder in such a child.
#pragma once

#include <sys/types.h>

namespace zubo::client {

// Call before the library's first use of binder in this process: from then on a child forked
// from this process knows it is one. Logs a failure; never throws.
void watchForFork();

// The pid this process was forked from after watchForFork() ran there, or 0. One relaxed load:
// every submission reads it.
pid_t forkedFrom();

}  // namespace zubo::client
