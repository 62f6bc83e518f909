// Cross-process figures of the binder stand-in and of the library, each variant beside its
// baseline in the same run: the stand-in's round trips against a raw Unix socket ping-pong
// between the same two processes, the library's entry point against a direct proxy call to the
// same provider, the latency of death notices and of lookups that wait, and throughput by host
// thread count.
//
// The variants are interleaved: each round runs every variant once, for a short burst, in random
// order, and the summary reports p10 / p50 / p90 over the rounds and the ratios of medians. See
// bench/README.md for how to run and read it.
#include <CameraProviderConnector.h>
#include <aidl/vendor/zubo/hardware/zubocameraprovider/IZuboCameraProvider.h>
#include <android/binder_auto_utils.h>
#include <android/binder_ibinder.h>
#include <android/binder_manager.h>
#include <android/binder_parcel_utils.h>
#include <android/binder_process.h>
#include <benchmark/benchmark.h>
#include <signal.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "EchoProvider.h"
#include "EchoService.h"
#include "RawChannel.h"
#include "RoundReporter.h"
#include "RoundSamples.h"
#include "ServiceLauncher.h"
#include "Summary.h"

using aidl::vendor::zubo::hardware::zubocameraprovider::IZuboCameraProvider;
using zubo::bench::EchoProvider;
using zubo::bench::RawChannel;
using zubo::testing::ServiceLauncher;

namespace {

constexpr const char* kEchoInstance = "zubo.bench.IEcho/default";
constexpr size_t kSmall = 64;
constexpr size_t kLarge = 64 * 1024;
const std::vector<int> kThroughputThreads = {1, 2, 4, 8, zubo::bench::kMaxHostThreads};
// Long enough for the host to be blocked in its lookup when the name appears.
constexpr int64_t kPublishDelayUs = 5000;
constexpr auto kDeathDeadline = std::chrono::seconds(20);
// Untimed calls per thread before each burst (the same whatever --round_trips says, so that
// scripts/bench --syscalls can take them out by difference).
constexpr int kWarmUpCalls = 10;

// ARGS: instance name, publish delay in µs, abstract socket name of the raw server ("" for none).
ZUBO_TEST_SERVICE(benchEcho) {
    if (args.size() != 3) return 2;
    return zubo::bench::serveEcho(args[0], std::stoll(args[1]), args[2]);
}

ZUBO_TEST_SERVICE(benchProvider) {
    return EchoProvider::serve();
}

struct Options {
    int rounds = 50;
    int roundTrips = 100;  // per host thread and round
    bool listOnly = false;
};

// What the benchmarks share: connections made once, before the rounds.
struct Host {
    std::vector<RawChannel> raw;  // one per host thread
    ndk::SpAIBinder echo;
    std::shared_ptr<IZuboCameraProvider> provider;
    AIBinder_DeathRecipient* deathRecipient = nullptr;
};
Host host;

std::string freshName(const char* what) {
    static std::atomic<int> counter{0};
    return std::string("zubo.bench.IEcho/") + what + "-" + std::to_string(counter++);
}

ndk::SpAIBinder waitForEcho(const std::string& name) {
    ndk::SpAIBinder binder(AServiceManager_waitForService(name.c_str()));
    if (binder.get() != nullptr &&
        !AIBinder_associateClass(binder.get(), zubo::bench::echoClass())) {
        return ndk::SpAIBinder();
    }
    return binder;
}

binder_status_t transactEmpty(AIBinder* binder) {
    AParcel* in = nullptr;
    binder_status_t status = AIBinder_prepareTransaction(binder, &in);
    if (status != STATUS_OK) return status;
    AParcel* out = nullptr;
    status = AIBinder_transact(binder, zubo::bench::kEmpty, &in, &out, 0);
    AParcel_delete(out);
    return status;
}

// Runs `call` once per iteration, after kWarmUpCalls untimed calls: each burst is then measured
// from its own steady state, not from whatever ran before it in the round.
template <typename Call>
void burst(benchmark::State& state, const char* failure, Call call) {
    for (int i = 0; i < kWarmUpCalls; i++) {
        if (!call()) {
            state.SkipWithError(failure);
            return;
        }
    }
    for (auto _ : state) {
        if (!call()) {
            state.SkipWithError(failure);
            break;
        }
    }
}

void rawRoundTrip(benchmark::State& state, size_t size) {
    RawChannel& channel = host.raw[static_cast<size_t>(state.thread_index())];
    std::vector<uint8_t> message = RawChannel::message(size);
    burst(state, "the raw server is gone", [&] { return channel.roundTrip(message); });
}

void binderRoundTrip(benchmark::State& state, size_t size) {
    std::vector<uint8_t> payload(size, 0x5a);
    AIBinder* echo = host.echo.get();
    burst(state, "transaction failed", [&] {
        if (size == 0) return transactEmpty(echo) == STATUS_OK;
        AParcel* in = nullptr;
        if (AIBinder_prepareTransaction(echo, &in) != STATUS_OK) return false;
        if (ndk::AParcel_writeVector(in, payload) != STATUS_OK) {
            AParcel_delete(in);
            return false;
        }
        AParcel* out = nullptr;
        binder_status_t status = AIBinder_transact(echo, zubo::bench::kPayload, &in, &out, 0);
        AParcel_delete(out);
        return status == STATUS_OK;
    });
}

// A host's submission through the entry point: the inner command, a zero byte, the payload.
std::vector<uint8_t> submission(size_t size) {
    std::vector<uint8_t> data = {'b', 'e', 'n', 'c', 'h', 0};
    data.resize(data.size() + size, 0x5a);
    return data;
}

void librarySubmit(benchmark::State& state, size_t size) {
    std::vector<uint8_t> data = submission(size);
    std::vector<uint8_t> reply;
    std::vector<int32_t> replyFds;
    burst(state, "the provider's echo did not come back", [&] {
        // The library reports failures only in the log; an echo of the wrong size shows them.
        reply.clear();
        submitZuboCameraProviderLORClient("submitToKmx", data, {}, reply, replyFds);
        return reply.size() == size;
    });
}

// The same submission made straight on a proxy: the one copy of the payload into the request,
// the reply's payload moved out.
void directSubmit(benchmark::State& state, size_t size) {
    std::vector<uint8_t> payload(size, 0x5a);
    std::vector<uint8_t> reply;
    burst(state, "the provider's echo did not come back", [&] {
        IZuboCameraProvider::DataIPC request;
        request.command = "bench";
        request.payload = payload;
        IZuboCameraProvider::DataIPC answer;
        ndk::ScopedAStatus status = host.provider->submitRequest(request, &answer);
        reply = std::move(answer.payload);
        return status.isOk() && reply.size() == size;
    });
}

// Where the death recipient tells the time it ran. One notice is awaited at a time.
struct DeathWatch {
    std::mutex lock;
    std::condition_variable changed;
    bool died = false;
    int64_t diedAt = 0;
};
DeathWatch deathWatch;

void onServiceDied(void* cookie) {
    int64_t now = zubo::bench::monotonicNs();
    auto* watch = static_cast<DeathWatch*>(cookie);
    {
        std::lock_guard<std::mutex> guard(watch->lock);
        watch->died = true;
        watch->diedAt = now;
    }
    watch->changed.notify_all();
}

// One event per iteration: a fresh service, connected and linked, is SIGKILLed.
void deathNotice(benchmark::State& state) {
    ServiceLauncher& launcher = ServiceLauncher::instance();
    for (auto _ : state) {
        std::string name = freshName("death");
        pid_t pid = launcher.launch("benchEcho", {name, "0", ""});
        if (pid < 0) {
            state.SkipWithError("cannot launch a service");
            break;
        }
        ndk::SpAIBinder binder = waitForEcho(name);
        if (binder.get() == nullptr || transactEmpty(binder.get()) != STATUS_OK) {
            launcher.kill(pid);
            state.SkipWithError("the service does not answer");
            break;
        }
        {
            std::lock_guard<std::mutex> guard(deathWatch.lock);
            deathWatch.died = false;
        }
        if (AIBinder_linkToDeath(binder.get(), host.deathRecipient, &deathWatch) != STATUS_OK) {
            launcher.kill(pid);
            state.SkipWithError("linkToDeath failed");
            break;
        }
        int64_t killedAt = zubo::bench::monotonicNs();
        kill(pid, SIGKILL);
        bool died;
        int64_t diedAt;
        {
            std::unique_lock<std::mutex> guard(deathWatch.lock);
            died = deathWatch.changed.wait_for(guard, kDeathDeadline,
                                               [] { return deathWatch.died; });
            diedAt = deathWatch.diedAt;
        }
        launcher.wait(pid);
        if (!died) {
            AIBinder_unlinkToDeath(binder.get(), host.deathRecipient, &deathWatch);
            state.SkipWithError("no death notice");
            break;
        }
        state.SetIterationTime(static_cast<double>(diedAt - killedAt) / 1e9);
    }
}

// One event per iteration: a lookup blocks until a fresh service publishes its name.
void lookupWake(benchmark::State& state) {
    ServiceLauncher& launcher = ServiceLauncher::instance();
    for (auto _ : state) {
        std::string name = freshName("lookup");
        pid_t pid = launcher.launch("benchEcho", {name, std::to_string(kPublishDelayUs), ""});
        if (pid < 0) {
            state.SkipWithError("cannot launch a service");
            break;
        }
        ndk::SpAIBinder binder(AServiceManager_waitForService(name.c_str()));
        int64_t wokeAt = zubo::bench::monotonicNs();
        int64_t publishedAt = 0;
        bool answered = false;
        if (binder.get() != nullptr &&
            AIBinder_associateClass(binder.get(), zubo::bench::echoClass())) {
            AParcel* in = nullptr;
            AParcel* out = nullptr;
            answered = AIBinder_prepareTransaction(binder.get(), &in) == STATUS_OK &&
                       AIBinder_transact(binder.get(), zubo::bench::kPublishedAt, &in, &out, 0) ==
                               STATUS_OK &&
                       AParcel_readInt64(out, &publishedAt) == STATUS_OK;
            AParcel_delete(out);
        }
        launcher.kill(pid);
        if (!answered) {
            state.SkipWithError("the service does not answer");
            break;
        }
        // A lookup may connect in the moment between the publication and addService returning.
        state.SetIterationTime(static_cast<double>(std::max<int64_t>(wokeAt - publishedAt, 0)) /
                               1e9);
    }
}

void registerBenchmarks(const Options& options) {
    auto roundTrips = [&options](benchmark::internal::Benchmark* b,
                                 const std::vector<int>& threads) {
        b->Iterations(options.roundTrips)->Repetitions(1)->UseRealTime();
        b->Unit(benchmark::kMicrosecond);
        for (int t : threads) b->Threads(t);
    };
    roundTrips(benchmark::RegisterBenchmark("raw/empty", rawRoundTrip, 0), kThroughputThreads);
    roundTrips(benchmark::RegisterBenchmark("binder/empty", binderRoundTrip, 0), kThroughputThreads);
    roundTrips(benchmark::RegisterBenchmark("raw/64KiB", rawRoundTrip, kLarge), {1});
    roundTrips(benchmark::RegisterBenchmark("binder/64KiB", binderRoundTrip, kLarge), {1});
    roundTrips(benchmark::RegisterBenchmark("library/64B", librarySubmit, kSmall), {1, 8});
    roundTrips(benchmark::RegisterBenchmark("direct/64B", directSubmit, kSmall), {1, 8});
    roundTrips(benchmark::RegisterBenchmark("library/64KiB", librarySubmit, kLarge), {1, 8});
    roundTrips(benchmark::RegisterBenchmark("direct/64KiB", directSubmit, kLarge), {1, 8});
    // One event per round: each iteration times itself.
    for (auto* b : {benchmark::RegisterBenchmark("death/sigkill", deathNotice),
                    benchmark::RegisterBenchmark("lookup/wake", lookupWake)}) {
        b->Iterations(1)->Repetitions(1)->UseManualTime()->Unit(benchmark::kMicrosecond);
    }
}

// Connects to the services of the rounds: the echo service and its raw server, the provider
// both through the library and directly.
bool setUpHost(const std::string& rawName) {
    ServiceLauncher& launcher = ServiceLauncher::instance();
    if (launcher.launch("benchEcho", {kEchoInstance, "0", rawName}) < 0 ||
        launcher.launch("benchProvider") < 0) {
        fprintf(stderr, "binder_bench: cannot launch the services\n");
        return false;
    }
    // The echo service listens on its raw socket before it publishes.
    host.echo = waitForEcho(kEchoInstance);
    if (host.echo.get() == nullptr) {
        fprintf(stderr, "binder_bench: the echo service is not available\n");
        return false;
    }
    for (int i = 0; i < zubo::bench::kMaxHostThreads; i++) {
        host.raw.push_back(RawChannel::connect(rawName));
        if (!host.raw.back().valid()) {
            fprintf(stderr, "binder_bench: cannot connect to the raw server\n");
            return false;
        }
    }
    host.provider = IZuboCameraProvider::fromBinder(
            ndk::SpAIBinder(AServiceManager_waitForService(kZuboCameraProviderInstance)));
    if (host.provider == nullptr) {
        fprintf(stderr, "binder_bench: the provider is not available\n");
        return false;
    }
    // The library connects on its first submission; that is not part of the figures.
    std::vector<uint8_t> reply;
    std::vector<int32_t> replyFds;
    submitZuboCameraProviderLORClient("submitToKmx", submission(1), {}, reply, replyFds);
    if (reply.size() != 1) {
        fprintf(stderr, "binder_bench: the library does not reach the provider\n");
        return false;
    }
    host.deathRecipient = AIBinder_DeathRecipient_new(onServiceDied);
    return true;
}

bool parseCount(const char* arg, const char* flag, int* value) {
    size_t length = strlen(flag);
    if (strncmp(arg, flag, length) != 0 || arg[length] != '=') return false;
    *value = atoi(arg + length + 1);
    return true;
}

// Takes this program's own flags out of argv; Google Benchmark gets the rest.
bool parseOptions(int* argc, char** argv, Options* options) {
    int kept = 1;
    for (int i = 1; i < *argc; i++) {
        const char* arg = argv[i];
        if (parseCount(arg, "--rounds", &options->rounds) ||
            parseCount(arg, "--round_trips", &options->roundTrips)) {
            continue;
        }
        if (strcmp(arg, "--help") == 0) {
            printf("binder_bench [--rounds=N] [--round_trips=N] [Google Benchmark flags]\n"
                   "  --rounds=N       rounds; each runs every variant once (default %d)\n"
                   "  --round_trips=N  round trips per host thread per variant and round "
                   "(default %d)\n",
                   options->rounds, options->roundTrips);
        }
        if (strncmp(arg, "--benchmark_list_tests", 22) == 0) options->listOnly = true;
        argv[kept++] = argv[i];
    }
    *argc = kept;
    return options->rounds > 0 && options->roundTrips > 0;
}

double loadAverage() {
    double load = 0;
    getloadavg(&load, 1);
    return load;
}

void printHeader(const Options& options) {
    printf("binder_bench: %d rounds; each runs every variant once, in random order: %d round "
           "trips per host thread, or one death or lookup. %u cores, load average %.1f.\n",
           options.rounds, options.roundTrips, std::thread::hardware_concurrency(),
           loadAverage());
#ifndef NDEBUG
    printf("binder_bench: not an optimised build (NDEBUG unset): the figures only show that "
           "it runs.\n");
#endif
    fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parseOptions(&argc, argv, &options)) {
        fprintf(stderr, "binder_bench: --rounds and --round_trips take a positive count\n");
        return 2;
    }
    // Each round's variants run in random order.
    std::vector<char*> args(argv, argv + argc);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave.data());
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 2;

    registerBenchmarks(options);
    if (options.listOnly) {
        benchmark::RunSpecifiedBenchmarks();
        return 0;
    }
    // Services come from a launcher forked before this process starts any thread.
    ServiceLauncher::start();
    std::string registry = ServiceLauncher::registryDir();
    auto removeRegistry = [registry] {
        std::error_code ignored;
        std::filesystem::remove_all(registry, ignored);
    };
    ABinderProcess_startThreadPool();
    if (!setUpHost("zubo-bench-raw-" + std::to_string(getpid()))) {
        removeRegistry();
        return 1;
    }

    printHeader(options);
    zubo::bench::RoundSamples samples;
    zubo::bench::RoundReporter reporter(&samples);
    for (int round = 0; round < options.rounds; round++) {
        reporter.startRound(round);
        benchmark::RunSpecifiedBenchmarks(&reporter);
    }
    zubo::bench::printSummary(stdout, samples);
    printf("\nload average at the end: %.1f\n", loadAverage());

    benchmark::Shutdown();
    AIBinder_DeathRecipient_delete(host.deathRecipient);
    host = Host();
    removeRegistry();
    return reporter.failures().empty() ? 0 : 1;
}
