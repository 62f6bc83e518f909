// The stand-in's benchmark service, a binder of class "zubo.bench.IEcho", the clock its figures
// are taken with, and how many host threads the services are sized for.
#pragma once

#include <android/binder_ibinder.h>

#include <cstdint>
#include <string>

namespace zubo::bench {

enum EchoCode : transaction_code_t {
    kEmpty = FIRST_CALL_TRANSACTION,  // -> nothing
    kPayload,                         // byte vector -> nothing; the service reads every byte
    kPublishedAt,                     // -> int64: monotonicNs() when addService returned
};

// The most host threads a variant runs: each service's binder pool, and the raw server's
// connections, are that many.
constexpr int kMaxHostThreads = 16;

const AIBinder_Class* echoClass();

// CLOCK_MONOTONIC in nanoseconds: one clock for every process on the machine.
int64_t monotonicNs();

// Publishes an echo service under `instance` `publishDelayUs` microseconds after it starts, with
// a raw ping-pong server on the abstract socket `rawName` unless that is empty, and serves until
// killed. Returns an exit status if it cannot.
int serveEcho(const std::string& instance, int64_t publishDelayUs, const std::string& rawName);

}  // namespace zubo::bench
