#include "ZuboProviderSim.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "Bytes.h"
#include "FileInput.h"
#include "LogFormat.h"
#include "StatusText.h"
#include "TransactionSize.h"

namespace zubo::sim {
namespace {

std::string quoted(const std::string& text) {
    return "\"" + text + "\"";
}

// Two descriptors give "2 fds; fd0: ...; fd1: ...", numbered by their place in the message.
std::string describeFds(const std::vector<ndk::ScopedFileDescriptor>& fds) {
    std::string text = std::to_string(fds.size()) + (fds.size() == 1 ? " fd" : " fds");
    for (size_t i = 0; i < fds.size(); ++i) {
        text += "; fd" + std::to_string(i) + ": " + tools::describeFd(fds[i].get());
    }
    return text;
}

std::string describe(const ZuboProviderSim::DataIPC& data) {
    return quoted(data.command) + " payload " + tools::describeBytes(data.payload) + ", " +
           describeFds(data.fds);
}

// The caller owns the returned descriptor. On failure it gets -1 with the reason in error, and
// nothing is left open.
int makeMemfd(const FdSource& source, std::string* error) {
    int fd = memfd_create(source.name.c_str(), MFD_CLOEXEC);
    if (fd < 0) {
        *error = std::string("memfd_create: ") + std::strerror(errno);
        return -1;
    }
    if (!tools::writeAll(fd, source.content, error)) {
        *error = "write to memfd: " + *error;
        close(fd);
        return -1;
    }
    // Writing left the offset at the end, and a descriptor passed to another process shares its
    // offset, so without the rewind the host's first read would find end of file.
    lseek(fd, 0, SEEK_SET);
    return fd;
}

// A death notice carries only its cookie (a registration's number): the one simulator of the
// process, which is never destroyed, is found here.
std::atomic<ZuboProviderSim*> linkedSim{nullptr};

void* cookieOf(uint64_t registration) {
    return reinterpret_cast<void*>(static_cast<uintptr_t>(registration));
}

}  // namespace

ZuboProviderSim::ZuboProviderSim(Scenario scenario, std::string instance,
                                 tools::LinePrinter& printer, bool quiet)
    : scenario(std::move(scenario)),
      instance(std::move(instance)),
      printer(printer),
      quiet(quiet),
      hostDeath(AIBinder_DeathRecipient_new(onHostDied)),
      started(std::chrono::steady_clock::now()),
      timers(this->scenario.timers.size()) {
    linkedSim = this;
}

std::string ZuboProviderSim::now(const std::string& what) {
    return tools::formatTimestamp(std::chrono::system_clock::now()) + " " + what;
}

std::string ZuboProviderSim::fromHost(const std::string& what) {
    return now(what + " from pid " + std::to_string(AIBinder_getCallingPid()));
}

void ZuboProviderSim::callLine(const std::string& line) {
    if (!quiet) printer.out(line);
}

void ZuboProviderSim::event(const std::string& line) {
    printer.out(line);
}

void ZuboProviderSim::start() {
    started = std::chrono::steady_clock::now();
    for (size_t i = 0; i < scenario.timers.size(); ++i) {
        const ScriptedTimer& item = scenario.timers[i];
        pendingCallbacks += static_cast<int64_t>(item.callbacks.size());
        {
            std::lock_guard<std::mutex> guard(lock);
            timers[i].next = started + std::chrono::milliseconds(item.everyMs);
        }
        timer.runAfter(std::chrono::milliseconds(item.everyMs), [this, i] { tick(i, 1, true); });
    }
    const ScheduledDeath& death = scenario.death;
    if (death.death.how != ScriptedDeath::How::None && death.afterMs > 0) {
        timer.runAfter(std::chrono::milliseconds(death.afterMs), [this, death] {
            die(death.death, std::to_string(death.afterMs) + " ms after start-up");
        });
    }
    if (quiet) reportRates(started, 0, 0, 0);
}

void ZuboProviderSim::reportRates(std::chrono::steady_clock::time_point since, uint64_t requests,
                                  uint64_t registrations, uint64_t callbacksSent) {
    auto at = std::chrono::steady_clock::now();
    uint64_t requestsNow = requestCount.load();
    uint64_t registrationsNow = registrationCount.load();
    uint64_t callbacksNow = callbackCalls.load();
    double seconds = std::chrono::duration<double>(at - since).count();
    // A second in which nothing came says nothing: an idle simulator stays silent.
    if (seconds > 0 && (requestsNow != requests || registrationsNow != registrations ||
                        callbacksNow != callbacksSent)) {
        auto rate = [seconds](uint64_t from, uint64_t to) {
            char text[32];
            std::snprintf(text, sizeof(text), "%.0f", static_cast<double>(to - from) / seconds);
            return std::string(text);
        };
        char span[32];
        std::snprintf(span, sizeof(span), "%.1f", seconds);
        event(now(std::string("rates over the last ") + span + " s: " + rate(requests, requestsNow) +
                  " requests/s, " + rate(registrations, registrationsNow) + " registrations/s, " +
                  rate(callbacksSent, callbacksNow) + " callbacks sent/s; " + counts()));
    }
    timer.runAfter(std::chrono::seconds(1), [this, at, requestsNow, registrationsNow, callbacksNow] {
        reportRates(at, requestsNow, registrationsNow, callbacksNow);
    });
}

// Takes the lock, so it must not be called by a thread that already holds it. The numbers are read
// one after another, so under load they may be slightly out of step with each other.
std::string ZuboProviderSim::counts() {
    size_t registered;
    {
        std::lock_guard<std::mutex> guard(lock);
        registered = callbacks.size();
    }
    // Read as signed and held at 0 below, since a negative value cast to unsigned would print as a
    // huge number.
    int64_t pending = pendingCallbacks.load();
    return "counts: " + SimDump::plural(requestCount.load(), "request", "requests") + ", " +
           SimDump::plural(registrationCount.load(), "registration", "registrations") + " (" +
           SimDump::plural(registered, "host callback", "host callbacks") + " registered), " +
           SimDump::plural(static_cast<uint64_t>(pending < 0 ? 0 : pending), "callback",
                           "callbacks") +
           " pending, " + SimDump::plural(callbackCalls.load(), "callback", "callbacks") + " sent";
}

binder_status_t ZuboProviderSim::dump(int fd, const char** /*args*/, uint32_t /*numArgs*/) {
    SimDump::Snapshot now;
    now.instance = instance;
    now.pid = getpid();
    auto at = std::chrono::steady_clock::now();
    now.up = std::chrono::duration_cast<std::chrono::milliseconds>(at - started);
    now.scenario = &scenario;
    now.counts = counts();
    now.requests = requestCount.load();
    now.registrations = registrationCount.load();
    now.hostsDied = hostsDied.load();
    {
        std::lock_guard<std::mutex> guard(lock);
        for (const HostCallback& host : callbacks) {
            now.hosts.push_back(
                    {host.pid, host.since, AIBinder_isAlive(host.callback->asBinder().get())});
        }
        for (const TimerState& state : timers) {
            SimDump::TimerProgress progress;
            progress.ticksSent = state.ticksSent;
            if (state.next) {
                progress.nextIn = std::max(
                        std::chrono::milliseconds(0),
                        std::chrono::duration_cast<std::chrono::milliseconds>(*state.next - at));
            }
            now.timers.push_back(progress);
        }
    }
    // Written outside the lock: a reader that is slow to drain a pipe delays only this call.
    std::string error;
    std::string text = SimDump::format(now);
    callLine(fromHost("dump") + ": " + std::to_string(text.size()) + " bytes");
    return tools::writeAll(fd, std::vector<uint8_t>(text.begin(), text.end()), &error)
                   ? STATUS_OK
                   : STATUS_UNKNOWN_ERROR;
}

// _exit runs no destructors or exit handlers and does not flush stdio either, so the two flushes
// keep output that is still buffered.
void ZuboProviderSim::exitNow(int status) {
    printer.out(counts());
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(status);
}

ndk::ScopedAStatus ZuboProviderSim::getVersionString(std::string* out) {
    callLine(fromHost("getVersionString") + " -> " + quoted(scenario.version));
    if (out != nullptr) *out = scenario.version;
    return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus ZuboProviderSim::registerCallback(
        const std::shared_ptr<ICameraLORCallback>& callback, int32_t* out) {
    uint64_t number = ++registrationCount;
    std::string line = fromHost("registerCallback #" + std::to_string(number));
    if (callback == nullptr) {
        callLine(line + ": no callback given -> EX_ILLEGAL_ARGUMENT");
        return ndk::ScopedAStatus::fromExceptionCode(EX_ILLEGAL_ARGUMENT);
    }
    if (number <= scenario.refuseRegistrations) {
        std::string why = "refused by the scenario (" + std::to_string(number) + " of " +
                          std::to_string(scenario.refuseRegistrations) + ")";
        callLine(line + ": " + why + " -> EX_SERVICE_SPECIFIC");
        return ndk::ScopedAStatus::fromServiceSpecificErrorWithMessage(1, why.c_str());
    }
    HostCallback host{callback, AIBinder_getCallingPid(),
                      tools::formatTimestamp(std::chrono::system_clock::now()), number};
    size_t count;
    bool known = false;
    {
        std::lock_guard<std::mutex> guard(lock);
        for (const HostCallback& existing : callbacks) {
            if (existing.callback->asBinder().get() == callback->asBinder().get()) known = true;
        }
        if (!known) callbacks.push_back(host);
        count = callbacks.size();
    }
    callLine(line + ": host callback " + (known ? "already registered" : "registered") + " (" +
             std::to_string(count) + " registered)");
    if (out != nullptr) *out = 0;
    if (known) return ndk::ScopedAStatus::ok();
    // Linked after it is listed, so that a death notice always finds it; a host that died
    // meanwhile is dropped here, as its notice would.
    if (!linkToHostDeath(host)) hostDied(number);
    scheduleCallbacks(scenario.onRegister, host, "on registration #" + std::to_string(number));
    return ndk::ScopedAStatus::ok();
}

bool ZuboProviderSim::linkToHostDeath(const HostCallback& host) {
    binder_status_t status = AIBinder_linkToDeath(host.callback->asBinder().get(), hostDeath.get(),
                                                  cookieOf(host.registration));
    if (status == STATUS_DEAD_OBJECT) return false;
    if (status != STATUS_OK) {
        event(now("host pid " + std::to_string(host.pid) + ": cannot link to its death (" +
                  tools::statusName(status) +
                  "); its host callback stays registered until a callback to it fails"));
    }
    return true;
}

void ZuboProviderSim::unlinkHostDeath(const HostCallback& host) {
    // A host that died meanwhile has no link left: nothing to undo.
    AIBinder_unlinkToDeath(host.callback->asBinder().get(), hostDeath.get(),
                           cookieOf(host.registration));
}

void ZuboProviderSim::onHostDied(void* cookie) {
    ZuboProviderSim* sim = linkedSim.load();
    if (sim != nullptr) sim->hostDied(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(cookie)));
}

void ZuboProviderSim::hostDied(uint64_t registration) {
    size_t count;
    std::optional<HostCallback> gone = take(
            [registration](const HostCallback& host) { return host.registration == registration; },
            &count);
    // Unregistered, or dropped by a callback that failed, before the notice came.
    if (!gone) return;
    ++hostsDied;
    event(now("host pid " + std::to_string(gone->pid) +
              " died: its host callback (registerCallback #" + std::to_string(registration) +
              ") dropped (" + std::to_string(count) + " registered)"));
}

ndk::ScopedAStatus ZuboProviderSim::unregisterCallback(
        const std::shared_ptr<ICameraLORCallback>& callback, int32_t* out) {
    size_t count;
    std::optional<HostCallback> removed = take(
            [&callback](const HostCallback& host) {
                return callback != nullptr &&
                       host.callback->asBinder().get() == callback->asBinder().get();
            },
            &count);
    if (removed) unlinkHostDeath(*removed);
    callLine(fromHost("unregisterCallback") + ": " + (removed ? "removed" : "not registered") +
             " (" + std::to_string(count) + " registered)");
    if (out != nullptr) *out = removed ? 0 : -1;
    return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus ZuboProviderSim::submitRequest(const DataIPC& request, DataIPC* reply) {
    uint64_t number = ++requestCount;
    const Rule& rule = scenario.ruleFor(request.command);
    callLine(fromHost("request #" + std::to_string(number)) + ": " + describe(request));
    if (rule.delayMs > 0) {
        callLine("  (delaying the reply by " + std::to_string(rule.delayMs) + " ms)");
        std::this_thread::sleep_for(std::chrono::milliseconds(rule.delayMs));
    }
    const std::string because = "request #" + std::to_string(number);
    if (rule.death.how != ScriptedDeath::How::None && rule.death.beforeReply) {
        die(rule.death, "before replying to " + because);
    }
    DataIPC local;
    DataIPC* target = reply != nullptr ? reply : &local;
    fillReply(rule, request, target);
    std::string line = "  reply #" + std::to_string(number) + " " + describe(*target) +
                       ", result " + std::to_string(target->result);
    if (!target->message.empty()) line += ", message " + quoted(target->message);
    if (target->result != 0 || !target->message.empty()) {
        line += " (a host sees only the payload and descriptors)";
    }
    callLine(line);
    // The scenario's replies were checked at start-up; one that echoes, or takes the command of
    // a long request, can still be too big. Quiet, that is said on a line of its own.
    tools::TransactionSize size = tools::TransactionSize::ofReply(*target);
    if (!size.fits()) {
        const std::string tooBig = "reply #" + std::to_string(number) + " " + size.overLimit() +
                                   ": the host gets STATUS_FAILED_TRANSACTION instead";
        event(quiet ? fromHost(tooBig) : "  " + tooBig);
    }
    const std::string cause = "after request #" + std::to_string(number);
    scheduleCallbacks(rule.callbacks, HostCallback(), cause);
    for (const CountedCallbacks& counted : scenario.onRequestCount) {
        if (counted.afterRequests != number) continue;
        const std::string sends = SimDump::plural(counted.callbacks.size(), "callback", "callbacks");
        callLine("  (after request #" + std::to_string(number) +
                 ", the scenario's onRequestCount sends " + sends + ")");
        scheduleCallbacks(counted.callbacks, HostCallback(), cause);
    }
    if (rule.death.how != ScriptedDeath::How::None) {
        ScriptedDeath death = rule.death;
        timer.runAfter(std::chrono::milliseconds(death.delayMs),
                       [this, death, because] { die(death, "after " + because); });
    } else if (scenario.death.afterRequests == number) {
        // After the reply has gone out, as for a rule's death.
        ScriptedDeath death = scenario.death.death;
        timer.runAfter(std::chrono::milliseconds(death.delayMs), [this, death, because] {
            die(death, "after " + because + " (the scenario's afterRequests)");
        });
    }
    return ndk::ScopedAStatus::ok();
}

void ZuboProviderSim::fillReply(const Rule& rule, const DataIPC& request, DataIPC* reply) {
    reply->sequence = request.sequence;
    if (rule.reply.echo) {
        reply->command = request.command;
        reply->payload = request.payload;
        reply->fds.clear();
        // The request keeps ownership of its descriptors and is const, so the reply gets
        // duplicates that it can close on its own.
        for (const auto& fd : request.fds) reply->fds.push_back(fd.dup());
        reply->result = 0;
        return;
    }
    // A rule that names no command answers with the command of the request.
    reply->command = rule.reply.command.value_or(request.command);
    reply->payload = rule.reply.payload;
    reply->fds.clear();
    makeFds(rule.reply.fds, &reply->fds, "reply");
    reply->message = rule.reply.message;
    reply->result = rule.reply.result;
}

// Each descriptor is owned by out as soon as it is added. One that is left out moves the later
// ones up: if the second of three sources fails, the third becomes fd1 in the message.
void ZuboProviderSim::makeFds(const std::vector<FdSource>& sources,
                              std::vector<ndk::ScopedFileDescriptor>* out, const std::string& what) {
    for (const FdSource& source : sources) {
        std::string error;
        int fd;
        if (source.isFile) {
            fd = tools::openRegularFile(source.path, &error);
            if (fd < 0) error = "open '" + source.path + "': " + error;
        } else {
            fd = makeMemfd(source, &error);
        }
        if (fd < 0) {
            // Checked at load time; a file removed since then is left out of this one message.
            printer.err("zubo-provider-sim: " + what + " descriptor left out: " + error);
            continue;
        }
        out->emplace_back(fd);
    }
}

void ZuboProviderSim::scheduleCallbacks(const std::vector<ScriptedCallback>& scripted,
                                        const HostCallback& target, const std::string& cause) {
    for (const ScriptedCallback& item : scripted) {
        // The scripted callback lives in the scenario, which lives as long as this object.
        const ScriptedCallback* pointer = &item;
        ++pendingCallbacks;
        timer.runAfter(std::chrono::milliseconds(item.delayMs), [this, pointer, target, cause] {
            sendCallback(*pointer, target, cause, true);
        });
    }
}

bool ZuboProviderSim::sendCallback(const ScriptedCallback& item, const HostCallback& target,
                                   const std::string& cause, bool reportNoHost) {
    --pendingCallbacks;
    std::vector<HostCallback> receivers;
    if (target.callback != nullptr) {
        receivers.push_back(target);
    } else {
        std::lock_guard<std::mutex> guard(lock);
        receivers = callbacks;
    }
    if (receivers.empty() && reportNoHost) {
        callLine(now("callback " + quoted(item.command) + " (" + cause +
                     "): no host callback registered, not sent"));
    }
    for (const HostCallback& receiver : receivers) {
        callHost(item, receiver, cause, ++callbackCalls);
    }
    return !receivers.empty();
}

void ZuboProviderSim::tick(size_t timerIndex, uint64_t tickNumber, bool lastSent) {
    const ScriptedTimer& item = scenario.timers[timerIndex];
    const std::string cause =
            "timer " + std::to_string(timerIndex + 1) + ", tick " + std::to_string(tickNumber);
    bool sent = false;
    for (const ScriptedCallback& callback : item.callbacks) {
        // One line when a run of ticks starts finding no host, not one per tick.
        sent = sendCallback(callback, HostCallback(), cause, lastSent) || sent;
    }
    if (!sent && lastSent) {
        callLine("  (timer " + std::to_string(timerIndex + 1) +
                 ": further ticks are not sent either until a host registers)");
    }
    const bool last = item.count != 0 && tickNumber >= item.count;
    {
        std::lock_guard<std::mutex> guard(lock);
        timers[timerIndex].ticksSent = tickNumber;
        timers[timerIndex].next.reset();
        if (!last) {
            timers[timerIndex].next =
                    std::chrono::steady_clock::now() + std::chrono::milliseconds(item.everyMs);
        }
    }
    if (last) return;
    pendingCallbacks += static_cast<int64_t>(item.callbacks.size());
    timer.runAfter(std::chrono::milliseconds(item.everyMs), [this, timerIndex, tickNumber, sent] {
        tick(timerIndex, tickNumber + 1, sent);
    });
}

void ZuboProviderSim::callHost(const ScriptedCallback& item, const HostCallback& host,
                               const std::string& cause, uint64_t number) {
    DataIPC request;
    request.module = kCallbackModule;
    request.sequence = static_cast<int32_t>(number);
    request.command = item.command;
    request.payload = item.payload;
    makeFds(item.fds, &request.fds, "callback");
    const std::string callback =
            "callback #" + std::to_string(number) + " to pid " + std::to_string(host.pid);
    callLine(now(callback + " (" + cause + "): " + describe(request)));
    DataIPC answer;
    ndk::ScopedAStatus status = host.callback->onLORCallback(request, &answer);
    if (!status.isOk()) {
        std::optional<size_t> left = forget(host.callback);
        event(now(callback + " failed: " + tools::describeStatus(status.get()) +
                  (left ? "; host callback dropped (" + std::to_string(*left) + " registered)"
                        : std::string("; its host callback was dropped already"))));
        return;
    }
    callLine(now("host answered #" + std::to_string(number) + ": " + describe(answer) +
                 ", result " + std::to_string(answer.result)));
}

std::optional<size_t> ZuboProviderSim::forget(const std::shared_ptr<ICameraLORCallback>& callback) {
    size_t left;
    std::optional<HostCallback> removed = take(
            [&callback](const HostCallback& host) { return host.callback == callback; }, &left);
    if (!removed) return std::nullopt;
    unlinkHostDeath(*removed);
    return left;
}

std::optional<ZuboProviderSim::HostCallback> ZuboProviderSim::take(
        const std::function<bool(const HostCallback&)>& matches, size_t* left) {
    std::lock_guard<std::mutex> guard(lock);
    std::optional<HostCallback> taken;
    auto it = std::find_if(callbacks.begin(), callbacks.end(), matches);
    if (it != callbacks.end()) {
        taken = std::move(*it);
        callbacks.erase(it);
    }
    *left = callbacks.size();
    return taken;
}

// Reached on a binder thread for a death before the reply, and on the timer's worker otherwise.
// The abort branch prints the counts itself, because only the exit branch goes through exitNow,
// which prints them.
void ZuboProviderSim::die(const ScriptedDeath& death, const std::string& why) {
    if (death.how == ScriptedDeath::How::Abort) {
        printer.out("dying: abort " + why);
        printer.out(counts());
        std::abort();
    }
    printer.out("dying: exit " + std::to_string(death.status) + " " + why);
    exitNow(death.status);
}

}  // namespace zubo::sim
