// The signals a tool takes on a thread of its own with sigwait, as a command does: SIGINT and
// SIGTERM end it. A signal it was started with ignored stays ignored, as for any command: a
// script's background commands start with Ctrl-C ignored so that it reaches only the script,
// and a tool that took it anyway would stop under a script that goes on.
#pragma once

#include <signal.h>

#include <initializer_list>

namespace zubo::tools {

// Blocks each of `wanted` that is not ignored, in the calling thread, and returns the set of
// those blocked, for sigwait. Call it before any other thread starts: threads inherit the mask.
sigset_t blockUnlessIgnored(std::initializer_list<int> wanted);

}  // namespace zubo::tools
