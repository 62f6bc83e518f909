// Plain sockets at registry entries, for tests that play a client or a service by hand: they
// speak the first bytes of a connection (the hello) and nothing more.
#pragma once

#include <android/binder_auto_utils.h>

#include <chrono>
#include <optional>
#include <string>

#include "wire/Handshake.h"

namespace zubo::binder_test {

// The path of instance's entry in a registry folder.
std::string entryPath(const std::string& folder, const std::string& instance);

// A socket connected to the entry at path, or -1. With nonBlocking, a full queue fails at once.
int connectRaw(const std::string& path, bool nonBlocking = false);

// A socket listening at path (replacing what was there), or -1.
int listenRaw(const std::string& path, int backlog);

// The service's answer on a fresh connection, or nothing if it closed first or timeout passed.
std::optional<handshake::Answer> readHello(
        int fd, std::chrono::milliseconds timeout = std::chrono::seconds(20));

// The uid of the process listening at path (as the kernel records it at listen()), or -1.
uid_t listenerUid(const std::string& path);

// Looks instance up while playing its service on listener by hand: takes the lookup's connection
// and welcomes it. The proxy the lookup returned, with the service's end of its connection in
// *accepted; on any failure a null proxy and -1.
ndk::SpAIBinder lookUpRawService(int listener, const std::string& instance, int* accepted);

// Associates clazz with proxy while playing its service on accepted by hand: answers the
// interface query with clazz's descriptor (proxies need a class before they transact). Whether
// the association took.
bool associateRawService(AIBinder* proxy, int accepted, const AIBinder_Class* clazz);

}  // namespace zubo::binder_test
