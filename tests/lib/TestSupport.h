// Shared helpers for the library's tests: provider processes, descriptors, waiting.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "TestData.h"

namespace zubo::test {

constexpr std::chrono::seconds kDeadline{20};

// Provider processes, started through the shared service launcher (forked before this process
// starts any thread; each test process gets a registry folder of its own).
// The test providers: FakeProvider.h, serveWrongInterface(), MalformedReplyProvider.h.
enum class Service { fakeProvider, wrongInterface, malformedReplies };
pid_t startService(Service service);
// SIGKILLs the process and returns once it has been reaped.
void killService(pid_t pid);
// Waits for a launched process (a service or a host of its own) to end and reaps it: its exit
// status, or -signal. One still running at the deadline is taken to hang and SIGKILLed.
int waitForExit(pid_t pid);

// Polls `condition` until it holds or the deadline passes; returns whether it held.
bool waitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds deadline = kDeadline);

// Number of descriptors open in this process.
int openDescriptorCount();

// What liblog prints for a pointer, so expected lines match this C library's "%p".
std::string pointerText(const void* pointer);

}  // namespace zubo::test
