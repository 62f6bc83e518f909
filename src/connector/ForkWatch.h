// Binder state belongs to the process that made it. A child forked from a process that used
// binder inherits the parent's proxies, registration flag and locks as the parent's other threads
// left them (a lock possibly held by a thread the child does not have), and a device aborts such
// a child on anything that reaches the binder runtime: a lookup, a call, a death link or unlink,
// deleting a death recipient, dropping a proxy. The library cannot ask the runtime whether the
// parent used it without using it, so it makes no call into binder at all in a child forked
// after it was loaded.
#pragma once

#include <sys/types.h>

namespace zubo::client {

// The pid this process was forked from, if the fork came after the library was loaded, else 0.
// One relaxed load: every submission reads it. The watch is in place once the library's static
// initialisation has run, before anything can use the library.
pid_t forkedFrom();

}  // namespace zubo::client
