#include "ZuboProviderSim.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Bytes.h"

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

std::string describeStatus(const ndk::ScopedAStatus& status) {
    std::string text = status.getDescription();
    return text.empty() ? "status " + std::to_string(status.getStatus()) : text;
}

int makeMemfd(const FdSource& source, std::string* error) {
    int fd = memfd_create(source.name.c_str(), MFD_CLOEXEC);
    if (fd < 0) {
        *error = std::string("memfd_create: ") + std::strerror(errno);
        return -1;
    }
    size_t done = 0;
    while (done < source.content.size()) {
        ssize_t n = write(fd, source.content.data() + done, source.content.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            *error = std::string("write to memfd: ") + std::strerror(errno);
            close(fd);
            return -1;
        }
        done += static_cast<size_t>(n);
    }
    lseek(fd, 0, SEEK_SET);
    return fd;
}

}  // namespace

ZuboProviderSim::ZuboProviderSim(Scenario scenario, tools::LinePrinter& printer)
    : scenario(std::move(scenario)), printer(printer) {
}

ndk::ScopedAStatus ZuboProviderSim::getVersionString(std::string* out) {
    printer.out("getVersionString -> " + quoted(scenario.version));
    if (out != nullptr) *out = scenario.version;
    return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus ZuboProviderSim::registerCallback(
        const std::shared_ptr<ICameraLORCallback>& callback, int32_t* out) {
    if (callback == nullptr) {
        printer.out("registerCallback: no callback given -> illegal argument");
        return ndk::ScopedAStatus::fromExceptionCode(EX_ILLEGAL_ARGUMENT);
    }
    size_t count;
    bool known = false;
    {
        std::lock_guard<std::mutex> guard(lock);
        for (const auto& existing : callbacks) {
            if (existing->asBinder().get() == callback->asBinder().get()) known = true;
        }
        if (!known) callbacks.push_back(callback);
        count = callbacks.size();
    }
    printer.out(std::string("registerCallback: host callback ") +
                (known ? "already registered" : "registered") + " (" + std::to_string(count) +
                " registered)");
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
            if (callback != nullptr && (*it)->asBinder().get() == callback->asBinder().get()) {
                callbacks.erase(it);
                found = true;
                break;
            }
        }
        count = callbacks.size();
    }
    printer.out(std::string("unregisterCallback: ") + (found ? "removed" : "not registered") +
                " (" + std::to_string(count) + " registered)");
    if (out != nullptr) *out = found ? 0 : -1;
    return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus ZuboProviderSim::submitRequest(const DataIPC& request, DataIPC* reply) {
    uint64_t number = ++requestCount;
    const Rule& rule = scenario.ruleFor(request.command);
    printer.out("request #" + std::to_string(number) + " " + describe(request));
    if (rule.delayMs > 0) {
        printer.out("  (delaying the reply by " + std::to_string(rule.delayMs) + " ms)");
        std::this_thread::sleep_for(std::chrono::milliseconds(rule.delayMs));
    }
    if (rule.death.how != ScriptedDeath::How::None && rule.death.beforeReply) {
        die(rule.death, number);
    }
    DataIPC local;
    DataIPC* target = reply != nullptr ? reply : &local;
    fillReply(rule, request, target);
    printer.out("  reply #" + std::to_string(number) + " " + describe(*target) + ", result " +
                std::to_string(target->result));
    scheduleCallbacks(rule.callbacks, nullptr);
    if (rule.death.how != ScriptedDeath::How::None) {
        ScriptedDeath death = rule.death;
        timer.runAfter(std::chrono::milliseconds(death.delayMs),
                       [this, death, number] { die(death, number); });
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

bool ZuboProviderSim::makeFds(const std::vector<FdSource>& sources,
                              std::vector<ndk::ScopedFileDescriptor>* out, const std::string& what) {
    bool ok = true;
    for (const FdSource& source : sources) {
        std::string error;
        int fd;
        if (source.isFile) {
            fd = open(source.path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) error = "open '" + source.path + "': " + std::strerror(errno);
        } else {
            fd = makeMemfd(source, &error);
        }
        if (fd < 0) {
            // Checked at load time; a file removed since then is left out of this one message.
            printer.err("zubo-provider-sim: " + what + " descriptor left out: " + error);
            ok = false;
            continue;
        }
        out->emplace_back(fd);
    }
    return ok;
}

void ZuboProviderSim::scheduleCallbacks(const std::vector<ScriptedCallback>& scripted,
                                        const std::shared_ptr<ICameraLORCallback>& target) {
    for (const ScriptedCallback& item : scripted) {
        // The scripted callback lives in the scenario, which lives as long as this object.
        const ScriptedCallback* pointer = &item;
        timer.runAfter(std::chrono::milliseconds(item.delayMs), [this, pointer, target] {
            std::vector<std::shared_ptr<ICameraLORCallback>> receivers;
            if (target != nullptr) {
                receivers.push_back(target);
            } else {
                std::lock_guard<std::mutex> guard(lock);
                receivers = callbacks;
            }
            if (receivers.empty()) {
                printer.out("callback " + quoted(pointer->command) +
                            ": no host callback registered, not sent");
            }
            for (const auto& receiver : receivers) callHost(*pointer, receiver, ++callbackCalls);
        });
    }
}

void ZuboProviderSim::callHost(const ScriptedCallback& item,
                               const std::shared_ptr<ICameraLORCallback>& callback,
                               uint64_t number) {
    DataIPC request;
    request.module = "zubo-provider-sim";
    request.sequence = static_cast<int32_t>(number);
    request.command = item.command;
    request.payload = item.payload;
    makeFds(item.fds, &request.fds, "callback");
    printer.out("callback #" + std::to_string(number) + " to host: " + describe(request));
    DataIPC answer;
    ndk::ScopedAStatus status = callback->onLORCallback(request, &answer);
    if (!status.isOk()) {
        printer.out("  callback #" + std::to_string(number) + " failed: " + describeStatus(status) +
                    "; host callback dropped");
        forget(callback);
        return;
    }
    printer.out("  host answered #" + std::to_string(number) + ": " + describe(answer) +
                ", result " + std::to_string(answer.result));
}

void ZuboProviderSim::forget(const std::shared_ptr<ICameraLORCallback>& callback) {
    std::lock_guard<std::mutex> guard(lock);
    for (auto it = callbacks.begin(); it != callbacks.end(); ++it) {
        if (*it == callback) {
            callbacks.erase(it);
            return;
        }
    }
}

void ZuboProviderSim::die(const ScriptedDeath& death, uint64_t requestNumber) {
    std::string when = death.beforeReply ? "before replying to" : "after";
    if (death.how == ScriptedDeath::How::Abort) {
        printer.out("dying: abort " + when + " request #" + std::to_string(requestNumber));
        std::abort();
    }
    printer.out("dying: exit " + std::to_string(death.status) + " " + when + " request #" +
                std::to_string(requestNumber));
    // Binder threads are still running: leave without running destructors under them.
    std::fflush(nullptr);
    _exit(death.status);
}

}  // namespace zubo::sim
