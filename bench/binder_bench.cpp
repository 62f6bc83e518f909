// Cross-process round trips through the binder stand-in, beside a raw Unix socket ping-pong
// between the same two processes, in the same run. Prints the stand-in's cost as a ratio of
// the raw round trip.
#include <android/binder_ibinder.h>
#include <android/binder_manager.h>
#include <android/binder_parcel_utils.h>
#include <android/binder_process.h>
#include <benchmark/benchmark.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr const char* kInstance = "zubo.bench.IEcho/default";
constexpr transaction_code_t kEmpty = FIRST_CALL_TRANSACTION;
constexpr transaction_code_t kPayload = FIRST_CALL_TRANSACTION + 1;
constexpr size_t kPayloadSize = 64 * 1024;

int gRawSocket = -1;
AIBinder* gService = nullptr;

binder_status_t onTransact(AIBinder*, transaction_code_t code, const AParcel* in, AParcel*) {
    if (code == kPayload) {
        std::vector<uint8_t> payload;
        return ndk::AParcel_readVector(in, &payload);
    }
    return STATUS_OK;
}

const AIBinder_Class* benchClass() {
    static const AIBinder_Class* clazz = AIBinder_Class_define(
            "zubo.bench.IEcho", [](void* args) { return args; }, [](void*) {}, onTransact);
    return clazz;
}

bool readFully(int fd, void* buffer, size_t size) {
    size_t got = 0;
    while (got < size) {
        ssize_t r = read(fd, static_cast<char*>(buffer) + got, size - got);
        if (r <= 0) return false;
        got += static_cast<size_t>(r);
    }
    return true;
}

bool writeFully(int fd, const void* buffer, size_t size) {
    size_t sent = 0;
    while (sent < size) {
        ssize_t r = write(fd, static_cast<const char*>(buffer) + sent, size - sent);
        if (r <= 0) return false;
        sent += static_cast<size_t>(r);
    }
    return true;
}

// The other process: the binder service on its pool, raw pongs on the main thread.
[[noreturn]] void runServer(int socket) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    AIBinder* service = AIBinder_new(benchClass(), nullptr);
    if (AServiceManager_addService(service, kInstance) != EX_NONE) _exit(2);
    ABinderProcess_startThreadPool();
    std::vector<uint8_t> buffer(kPayloadSize);
    for (;;) {
        uint32_t size = 0;
        if (!readFully(socket, &size, sizeof(size)) || size > buffer.size() ||
            !readFully(socket, buffer.data(), size)) {
            _exit(0);
        }
        char pong = 'p';
        if (!writeFully(socket, &pong, 1)) _exit(0);
    }
}

void rawRoundTrip(benchmark::State& state, size_t size) {
    std::vector<uint8_t> message(sizeof(uint32_t) + size, 0x5a);
    uint32_t length = static_cast<uint32_t>(size);
    memcpy(message.data(), &length, sizeof(length));
    for (auto _ : state) {
        char pong;
        if (!writeFully(gRawSocket, message.data(), message.size()) ||
            !readFully(gRawSocket, &pong, 1)) {
            state.SkipWithError("raw peer gone");
            break;
        }
    }
}

void binderRoundTrip(benchmark::State& state, size_t size) {
    std::vector<uint8_t> payload(size, 0x5a);
    for (auto _ : state) {
        AParcel* in = nullptr;
        AIBinder_prepareTransaction(gService, &in);
        if (size > 0) ndk::AParcel_writeVector(in, payload);
        AParcel* out = nullptr;
        binder_status_t status =
                AIBinder_transact(gService, size > 0 ? kPayload : kEmpty, &in, &out, 0);
        AParcel_delete(out);
        if (status != STATUS_OK) {
            state.SkipWithError("transaction failed");
            break;
        }
    }
}

void BM_RawPingPong(benchmark::State& state) {
    rawRoundTrip(state, 0);
}
void BM_Raw64KiB(benchmark::State& state) {
    rawRoundTrip(state, kPayloadSize);
}
void BM_BinderEmpty(benchmark::State& state) {
    binderRoundTrip(state, 0);
}
void BM_Binder64KiB(benchmark::State& state) {
    binderRoundTrip(state, kPayloadSize);
}

BENCHMARK(BM_RawPingPong)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_BinderEmpty)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_Raw64KiB)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_Binder64KiB)->UseRealTime()->Repetitions(5);

// Keeps each benchmark's best time per iteration over its repetitions for the ratios: the
// best run is the one least disturbed by whatever else the machine is doing.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.iterations == 0 || run.run_type != Run::RT_Iteration) continue;
            double perIteration = run.GetAdjustedRealTime();  // ns
            const std::string& name = run.run_name.function_name;
            auto it = times.find(name);
            if (it == times.end() || perIteration < it->second) times[name] = perIteration;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
    // Fork the server before any thread starts in this process.
    char folder[] = "/tmp/zubo-bench-XXXXXX";
    if (mkdtemp(folder) == nullptr) return 1;
    setenv("ZUBO_BINDER_DIR", folder, 1);
    int sockets[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) return 1;
    pid_t server = fork();
    if (server == 0) {
        close(sockets[0]);
        runServer(sockets[1]);
    }
    close(sockets[1]);
    gRawSocket = sockets[0];

    ABinderProcess_startThreadPool();
    gService = AServiceManager_waitForService(kInstance);
    if (gService == nullptr || !AIBinder_associateClass(gService, benchClass())) {
        fprintf(stderr, "benchmark service not available\n");
        return 1;
    }

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto ratio = [&reporter](const char* measured, const char* baseline) {
        auto m = reporter.times.find(measured);
        auto b = reporter.times.find(baseline);
        if (m == reporter.times.end() || b == reporter.times.end() || b->second <= 0) return;
        printf("%s / %s = %.2fx (best of repetitions: %.1f us / %.1f us)\n", measured, baseline,
               m->second / b->second, m->second / 1e3, b->second / 1e3);
    };
    ratio("BM_BinderEmpty", "BM_RawPingPong");
    ratio("BM_Binder64KiB", "BM_Raw64KiB");
    ratio("BM_Binder64KiB", "BM_RawPingPong");

    AIBinder_decStrong(gService);
    close(gRawSocket);
    kill(server, SIGKILL);
    waitpid(server, nullptr, 0);
    std::string cleanup = std::string("rm -rf '") + folder + "'";
    return system(cleanup.c_str()) == 0 ? 0 : 1;
}
