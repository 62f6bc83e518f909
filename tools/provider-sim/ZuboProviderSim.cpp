#include "ZuboProviderSim.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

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
    lseek(fd, 0, SEEK_SET);
    return fd;
}

}  // namespace

ZuboProviderSim::ZuboProviderSim(Scenario scenario, std::string instance,
                                 tools::LinePrinter& printer)
    : scenario(std::move(scenario)),
      instance(std::move(instance)),
      printer(printer),
      started(std::chrono::steady_clock::now()),
      timers(this->scenario.timers.size()) {
}

std::string ZuboProviderSim::fromHost(const std::string& what) {
    return tools::formatTimestamp(std::chrono::system_clock::now()) + " " + what + " from pid " +
           std::to_string(AIBinder_getCallingPid());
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
}

std::string ZuboProviderSim::counts() {
    size_t registered;
    {
        std::lock_guard<std::mutex> guard(lock);
        registered = callbacks.size();
    }
    int64_t pending = pendingCallbacks.load();
    return "counts: " + SimDump::plural(requestCount.load(), "request", "requests") + ", " +
           SimDump::plural(registrationCount.load(), "registration", "registrations") + " (" +
           SimDump::plural(registered, "host callback", "host callbacks") + " registered), " +
           SimDump::plural(static_cast<uint64_t>(pending < 0 ? 0 : pending), "callback",
                           "callbacks") +
           " pending, " + SimDump::plural(callbackCalls.load(), "callback", "callbacks") + " sent";
}

binder_status_t ZuboProviderSim::dump(int fd, const char** args, uint32_t numArgs) {
    SimDump::Snapshot now;
    now.instance = instance;
    now.pid = getpid();
    auto at = std::chrono::steady_clock::now();
    now.up = std::chrono::duration_cast<std::chrono::milliseconds>(at - started);
    now.scenario = &scenario;
    now.counts = counts();
    now.requests = requestCount.load();
    now.registrations = registrationCount.load();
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
    std::string given;
    for (uint32_t i = 0; i < numArgs; ++i) given += " " + quoted(args[i] != nullptr ? args[i] : "");
    printer.out(fromHost("dump") + (given.empty() ? "" : ", arguments" + given) + ": " +
                std::to_string(text.size()) + " bytes");
    return tools::writeAll(fd, std::vector<uint8_t>(text.begin(), text.end()), &error)
                   ? STATUS_OK
                   : STATUS_UNKNOWN_ERROR;
}

void ZuboProviderSim::exitNow(int status) {
    printer.out(counts());
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(status);
}

ndk::ScopedAStatus ZuboProviderSim::getVersionString(std::string* out) {
    printer.out(fromHost("getVersionString") + " -> " + quoted(scenario.version));
    if (out != nullptr) *out = scenario.version;
    return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus ZuboProviderSim::registerCallback(
        const std::shared_ptr<ICameraLORCallback>& callback, int32_t* out) {
    uint64_t number = ++registrationCount;
    std::string line = fromHost("registerCallback #" + std::to_string(number));
    if (callback == nullptr) {
        printer.out(line + ": no callback given -> EX_ILLEGAL_ARGUMENT");
        return ndk::ScopedAStatus::fromExceptionCode(EX_ILLEGAL_ARGUMENT);
    }
    if (number <= scenario.refuseRegistrations) {
        std::string why = "refused by the scenario (" + std::to_string(number) + " of " +
                          std::to_string(scenario.refuseRegistrations) + ")";
        printer.out(line + ": " + why + " -> EX_SERVICE_SPECIFIC");
        return ndk::ScopedAStatus::fromServiceSpecificErrorWithMessage(1, why.c_str());
    }
    size_t count;
    bool known = false;
    {
        std::lock_guard<std::mutex> guard(lock);
        for (const HostCallback& existing : callbacks) {
            if (existing.callback->asBinder().get() == callback->asBinder().get()) known = true;
        }
        if (!known) {
            callbacks.push_back({callback, AIBinder_getCallingPid(),
                                 tools::formatTimestamp(std::chrono::system_clock::now())});
        }
        count = callbacks.size();
    }
    printer.out(line + ": host callback " + (known ? "already registered" : "registered") + " (" +
                std::to_string(count) + " registered)");
    if (out != nullptr) *out = 0;
    if (!known) scheduleCallbacks(scenario.onRegister, callback);
    return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus ZuboProviderSim::unregisterCallback(
        const std::shared_ptr<ICameraLORCallback>& callback, int32_t* out) {
    bool found = false;
    size_t count;
    {
        std::lock_guard<std::mutex> guard(lock);
        for (auto it = callbacks.begin(); it != callbacks.end(); ++it) {
            if (callback != nullptr &&
                it->callback->asBinder().get() == callback->asBinder().get()) {
                callbacks.erase(it);
                found = true;
                break;
            }
        }
        count = callbacks.size();
    }
    printer.out(fromHost("unregisterCallback") + ": " + (found ? "removed" : "not registered") +
                " (" + std::to_string(count) + " registered)");
    if (out != nullptr) *out = found ? 0 : -1;
    return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus ZuboProviderSim::submitRequest(const DataIPC& request, DataIPC* reply) {
    uint64_t number = ++requestCount;
    const Rule& rule = scenario.ruleFor(request.command);
    printer.out(fromHost("request #" + std::to_string(number)) + ": " + describe(request));
    if (rule.delayMs > 0) {
        printer.out("  (delaying the reply by " + std::to_string(rule.delayMs) + " ms)");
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
    printer.out(line);
    // The scenario's replies were checked at start-up; one that echoes, or takes the command of
    // a long request, can still be too big.
    tools::TransactionSize size = tools::TransactionSize::ofReply(*target);
    if (!size.fits()) {
        printer.out("  reply #" + std::to_string(number) + " " + size.overLimit() +
                    ": the host gets STATUS_FAILED_TRANSACTION instead");
    }
    scheduleCallbacks(rule.callbacks, nullptr);
    for (const CountedCallbacks& counted : scenario.onRequestCount) {
        if (counted.afterRequests != number) continue;
        const std::string sends = SimDump::plural(counted.callbacks.size(), "callback", "callbacks");
        printer.out("  (after request #" + std::to_string(number) +
                    ", the scenario's onRequestCount sends " + sends + ")");
        scheduleCallbacks(counted.callbacks, nullptr);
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
        for (const auto& fd : request.fds) reply->fds.push_back(fd.dup());
        reply->result = 0;
        return;
    }
    reply->command = rule.reply.command.value_or(request.command);
    reply->payload = rule.reply.payload;
    reply->fds.clear();
    makeFds(rule.reply.fds, &reply->fds, "reply");
    reply->message = rule.reply.message;
    reply->result = rule.reply.result;
}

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
                                        const std::shared_ptr<ICameraLORCallback>& target) {
    for (const ScriptedCallback& item : scripted) {
        // The scripted callback lives in the scenario, which lives as long as this object.
        const ScriptedCallback* pointer = &item;
        ++pendingCallbacks;
        timer.runAfter(std::chrono::milliseconds(item.delayMs),
                       [this, pointer, target] { sendCallback(*pointer, target, true); });
    }
}

bool ZuboProviderSim::sendCallback(const ScriptedCallback& item,
                                   const std::shared_ptr<ICameraLORCallback>& target,
                                   bool reportNoHost) {
    --pendingCallbacks;
    std::vector<std::shared_ptr<ICameraLORCallback>> receivers;
    if (target != nullptr) {
        receivers.push_back(target);
    } else {
        std::lock_guard<std::mutex> guard(lock);
        for (const HostCallback& host : callbacks) receivers.push_back(host.callback);
    }
    if (receivers.empty() && reportNoHost) {
        printer.out("callback " + quoted(item.command) + ": no host callback registered, not sent");
    }
    for (const auto& receiver : receivers) callHost(item, receiver, ++callbackCalls);
    return !receivers.empty();
}

void ZuboProviderSim::tick(size_t timerIndex, uint64_t tickNumber, bool lastSent) {
    const ScriptedTimer& item = scenario.timers[timerIndex];
    bool sent = false;
    for (const ScriptedCallback& callback : item.callbacks) {
        // One line when a run of ticks starts finding no host, not one per tick.
        sent = sendCallback(callback, nullptr, lastSent) || sent;
    }
    if (!sent && lastSent) {
        printer.out("  (timer " + std::to_string(timerIndex + 1) +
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

void ZuboProviderSim::callHost(const ScriptedCallback& item,
                               const std::shared_ptr<ICameraLORCallback>& callback,
                               uint64_t number) {
    DataIPC request;
    request.module = kCallbackModule;
    request.sequence = static_cast<int32_t>(number);
    request.command = item.command;
    request.payload = item.payload;
    makeFds(item.fds, &request.fds, "callback");
    printer.out("callback #" + std::to_string(number) + " to host: " + describe(request));
    DataIPC answer;
    ndk::ScopedAStatus status = callback->onLORCallback(request, &answer);
    if (!status.isOk()) {
        printer.out("  callback #" + std::to_string(number) +
                    " failed: " + tools::describeStatus(status.get()) + "; host callback dropped");
        forget(callback);
        return;
    }
    printer.out("  host answered #" + std::to_string(number) + ": " + describe(answer) +
                ", result " + std::to_string(answer.result));
}

void ZuboProviderSim::forget(const std::shared_ptr<ICameraLORCallback>& callback) {
    std::lock_guard<std::mutex> guard(lock);
    for (auto it = callbacks.begin(); it != callbacks.end(); ++it) {
        if (it->callback == callback) {
            callbacks.erase(it);
            return;
        }
    }
}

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
