#include "ClientCommands.h"

#include <android/binder_ibinder.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <thread>

#include "Bytes.h"
#include "FileInput.h"
#include "JsonOutput.h"
#include "LibraryReason.h"
#include "LogRelay.h"
#include "ProgressLine.h"
#include "ServiceRegistry.h"
#include "ServiceWaiter.h"
#include "StatusText.h"
#include "TransactionSize.h"

namespace zubo::client {
namespace {

constexpr const char* kInstance = kZuboCameraProviderInstance;
constexpr const char* kAnswerWait = "waiting for the provider's answer";
constexpr const char* kWaitOption = "--wait-timeout";
constexpr const char* kNotUtf8 = " is not valid UTF-8, and binder's strings carry UTF-8 only";

std::string answerInWords(int32_t answer) {
    if (answer == 1) return "1 (a callback registration is in force)";
    if (answer == -1) return "-1 (no callback registration in force)";
    return std::to_string(answer) + " (not an answer about registration)";
}

// Owns the descriptors in its list and closes them at scope end, on early returns too. A copy
// would close the same numbers a second time, so the library is handed the list itself.
class OpenFds {
  public:
    ~OpenFds() {
        for (int fd : fds) close(fd);
    }
    std::vector<int32_t> fds;
};

// What a record with this command, payload and descriptors takes as the library's request or
// as a host's answer (the payload is lent to the measurement, not copied).
tools::TransactionSize sizeOf(const std::string& command, std::vector<uint8_t>* payload,
                              size_t fdCount, bool answer) {
    // The bytes are moved into the record and moved back before the return, so the caller's vector
    // is empty only in between. The size has to be worked out while the record still holds them.
    auto record = tools::TransactionSize::record(command, std::move(*payload), fdCount);
    tools::TransactionSize size = answer ? tools::TransactionSize::ofAnswer(record)
                                         : tools::TransactionSize::ofRequest(record);
    *payload = std::move(record.payload);
    return size;
}

// The --out file, opened before the request goes out so that a bad path costs no request, and
// written only once a reply has come. A file made here for nothing is removed again.
class ReplyFile {
  public:
    bool open(const std::string& target, std::string* error) {
        path = target;
        fd = tools::openRegularFileForWriting(path, &created, error);
        return fd >= 0;
    }
    bool write(const std::vector<uint8_t>& bytes, std::string* error) {
        // From here on the file is kept even if truncating or writing fails, because the
        // destructor unlinks it only while this flag is set.
        created = false;
        // Old content survives until a reply exists. Without this cut, a 10-byte reply over a
        // 100-byte file would leave 90 old bytes behind it.
        if (ftruncate(fd, 0) != 0) {
            *error = std::strerror(errno);
            return false;
        }
        return tools::writeAll(fd, bytes, error);
    }
    ~ReplyFile() {
        if (fd >= 0) close(fd);
        if (created) unlink(path.c_str());
    }

  private:
    std::string path;
    int fd = -1;
    bool created = false;
};

}  // namespace

ClientCommands::ClientCommands(ClientLibrary& library, PrintingCallback& callback,
                               tools::LinePrinter& printer, ClientEvents& events)
    : library(library), callback(callback), printer(printer), events(events) {
}

void ClientCommands::usage(const std::string& message) {
    printer.err("zubo-client: " + message);
}

bool ClientCommands::waitForService(const Deadline& deadline, const std::string& option,
                                    std::string* why) {
    std::string error;
    service = ServiceWaiter(printer).wait(kInstance, deadline, option, &error);
    if (service.get() != nullptr) return true;
    printer.err("zubo-client: " + error);
    if (why != nullptr) *why = error;
    return false;
}

void ClientCommands::commandEnded() {
    deathsAtLastEnd = events.deaths();
}

int ClientCommands::unsent(const SubmitOptions& options, int status, const std::string& reason) {
    if (options.json) {
        printer.out(jsonLine(undeliveredJson(options.command, reason, {}, options.out)));
    }
    printer.err("zubo-client: " + reason);
    return status;
}

std::string ClientCommands::whySubmitFailed(const std::vector<std::string>& libraryErrors,
                                            const std::vector<std::string>& transportErrors,
                                            size_t requestSize) {
    const std::string took = std::to_string(requestSize) + " of " +
                             std::to_string(tools::TransactionSize::kLimit) + " bytes";
    if (std::optional<std::string> reason = libraryReason(libraryErrors, kSubmitOperation)) {
        std::string why = "no reply reached this host: the library says " + *reason;
        for (const std::string& message : transportErrors) why += "; " + message;
        // What only this side knows: whether it was the request that could not fit.
        if (reason->find("STATUS_FAILED_TRANSACTION") != std::string::npos) {
            why += " (the request took " + took + ")";
        }
        return why;
    }
    // An older library says only that the call failed; the binder it called says whether the
    // provider is still there.
    binder_status_t ping = service.get() != nullptr ? AIBinder_ping(service.get()) : STATUS_OK;
    std::string why;
    for (const std::string& message : transportErrors) why += message + "; ";
    if (ping == STATUS_DEAD_OBJECT) {
        return "the request did not get through: " + why +
               "the provider service died during the call (" + tools::statusName(ping) + ")";
    }
    const std::string answers =
            "the provider service still answers (ping: " + tools::statusName(ping) + ")";
    if (!transportErrors.empty()) return "the request did not get through: " + why + answers;
    // Nothing here refused the request, which fit: what does not come back is the reply.
    return "no reply reached this host: " + answers + " and the request fit in one transaction " +
           "(it took " + took + "), so the reply was over " + tools::TransactionSize::limitText() +
           ", or the provider failed the call";
}

int ClientCommands::submit(const SubmitOptions& options, double waitTimeout) {
    const Deadline deadline(waitTimeout);
    std::vector<uint8_t> payload;
    std::string error;
    if (!options.text.empty()) {
        payload.assign(options.text.begin(), options.text.end());
    } else if (!options.hex.empty() && !tools::decodeHex(options.hex, &payload, &error)) {
        return unsent(options, kExitUsage, "--hex: not valid hex: " + error);
    } else if (!options.file.empty() &&
               !tools::readFile(options.file, tools::TransactionSize::kLimit, &payload, &error,
                                tools::TransactionSize::limitText())) {
        return unsent(options, kExitUsage, "--file: cannot read '" + options.file + "': " + error);
    }
    OpenFds requestFds;
    for (const std::string& file : options.fdFiles) {
        int fd = tools::openRegularFile(file, &error);
        if (fd < 0) {
            return unsent(options, kExitUsage, "--fd: cannot open '" + file + "': " + error);
        }
        requestFds.fds.push_back(fd);
    }
    tools::TransactionSize size = sizeOf(options.command, &payload, requestFds.fds.size(), false);
    if (!size.writable()) {
        return unsent(options, kExitUsage, std::string("COMMAND") + kNotUtf8);
    }
    if (!size.fits()) {
        return unsent(options, kExitUsage, "the request does not fit: it " + size.overLimit());
    }
    ReplyFile out;
    if (!options.out.empty() && !out.open(options.out, &error)) {
        return unsent(options, kExitUsage, "--out: cannot write '" + options.out + "': " + error);
    }
    if (!waitForService(deadline, kWaitOption, &error)) {
        if (options.json) {
            printer.out(jsonLine(undeliveredJson(options.command, error, {}, options.out)));
        }
        return kExitFailed;
    }

    std::vector<uint8_t> reply;
    OpenFds replyFds;
    std::vector<std::string> libraryErrors;
    std::vector<std::string> transportErrors;
    {
        // Only this thread's lines count: a death notice logged on a binder thread meanwhile
        // says nothing about this request.
        tools::LogRelay::ThreadErrors errors;
        ProgressLine progress(printer, kAnswerWait, deadline.start());
        library.submit(options.command, payload, requestFds.fds, &reply, &replyFds.fds);
        for (const tools::LoggedLine& line : errors.lines()) {
            (line.tag == ClientLibrary::kLogTag ? libraryErrors : transportErrors)
                    .push_back(line.message);
        }
    }
    bool failed = !libraryErrors.empty();
    std::string why = failed ? whySubmitFailed(libraryErrors, transportErrors, size.taken()) : "";
    bool written = true;
    if (!failed && !options.out.empty()) written = out.write(reply, &error);

    if (options.json && failed) {
        printer.out(jsonLine(undeliveredJson(options.command, why, libraryErrors, options.out)));
    } else if (options.json) {
        nlohmann::json result = {
                {"command", options.command}, {"delivered", true}, {"libraryErrors", libraryErrors}};
        result["reply"] = {{"payload", bytesJson(reply)}, {"fds", nlohmann::json::array()}};
        for (int fd : replyFds.fds) result["reply"]["fds"].push_back(fdJson(fd, 4096));
        if (!options.out.empty()) {
            result["out"] = {{"file", options.out}};
            if (written) {
                result["out"]["bytes"] = reply.size();
            } else {
                result["out"]["error"] = "--out: cannot write '" + options.out + "': " + error;
            }
        }
        printer.out(jsonLine(result));
    } else if (!failed) {
        printer.out(reply.empty() ? "reply: no bytes"
                                  : "reply: " + tools::describeBytes(reply, 4096));
        for (size_t i = 0; i < replyFds.fds.size(); ++i) {
            printer.out("reply fd" + std::to_string(i) + ": " +
                        tools::describeFd(replyFds.fds[i], 256));
        }
        if (written && !options.out.empty()) {
            printer.out("wrote " + std::to_string(reply.size()) + " bytes to " + options.out);
        }
    }
    if (failed) {
        printer.err("zubo-client: " + why);
        return kExitFailed;
    }
    if (!written) {
        printer.err("zubo-client: --out: cannot write '" + options.out + "': " + error);
        return kExitFailed;
    }
    return kExitOk;
}

bool ClientCommands::prepareAnswer(const AnswerOptions& options) {
    CallbackAnswer answer;
    if (!options.replyCommand.empty()) answer.command = options.replyCommand;
    std::string error;
    if (!options.replyText.empty()) {
        answer.payload.assign(options.replyText.begin(), options.replyText.end());
    } else if (!options.replyHex.empty() &&
               !tools::decodeHex(options.replyHex, &answer.payload, &error)) {
        usage("--reply-hex: not valid hex: " + error);
        return false;
    }
    for (const std::string& file : options.replyFds) {
        int fd = tools::openRegularFile(file, &error);
        if (fd < 0) {
            usage("--reply-fd: cannot open '" + file + "': " + error);
            return false;
        }
        // Opening was only a check: the answer keeps file names, not descriptors.
        close(fd);
    }
    // The request's own command, when the answer names none, can only add to this.
    tools::TransactionSize size =
            sizeOf(answer.command.value_or(""), &answer.payload, options.replyFds.size(), true);
    if (!size.writable()) {
        usage(std::string("--reply-command") + kNotUtf8);
        return false;
    }
    if (!size.fits()) {
        usage("the answer does not fit: it " + size.overLimit());
        return false;
    }
    answer.fdFiles = options.replyFds;
    // Set last, so bad options leave the earlier answer in place. The callers register only after
    // this, so a request that comes right after registration meets the new answer.
    callback.setAnswer(std::move(answer));
    return true;
}

int ClientCommands::registerCallback(std::chrono::steady_clock::time_point since) {
    const uint64_t deaths = events.deaths();
    int32_t answer;
    std::vector<std::string> libraryErrors;
    {
        tools::LogRelay::ThreadErrors errors;
        ProgressLine progress(printer, kAnswerWait, since);
        answer = library.setCallback(&callback);
        for (const tools::LoggedLine& line : errors.lines()) {
            if (line.tag == ClientLibrary::kLogTag) libraryErrors.push_back(line.message);
        }
    }
    printer.out("set-callback: " + answerInWords(answer));
    if (std::optional<std::string> reason = libraryReason(libraryErrors, kSetCallbackOperation)) {
        printer.err("zubo-client: the registration did not get through: the library says " +
                    *reason);
    }
    if (answer == 1) registeredAtDeaths = deaths;
    return answer == 1 ? kExitOk : kExitFailed;
}

uint64_t ClientCommands::registerWithBackOff() {
    using std::chrono::milliseconds;
    milliseconds pause(200);
    for (;;) {
        const Deadline endless(0);
        waitForService(endless, kWaitOption);
        uint64_t deaths = events.deaths();
        if (registerCallback(endless.start()) == kExitOk) return deaths;
        // A lookup can still reach the old provider while it exits, and a provider may refuse
        // for a while: try again, less often each time.
        char text[96];
        std::snprintf(text, sizeof(text), "registration failed; trying again in %.1f s",
                      pause.count() / 1000.0);
        printer.out(text);
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, milliseconds(5000));
    }
}

int ClientCommands::setCallback(const AnswerOptions& options, double waitTimeout) {
    const Deadline deadline(waitTimeout);
    if (!prepareAnswer(options)) return kExitUsage;
    if (!waitForService(deadline, kWaitOption)) return kExitFailed;
    return registerCallback(deadline.start());
}

int ClientCommands::hasCallback() {
    int32_t answer = library.hasCallback();
    printer.out("has-callback: " + answerInWords(answer));
    return answer == 1 ? kExitOk : kExitFailed;
}

int ClientCommands::listen(const AnswerOptions& options, double waitTimeout) {
    const Deadline deadline(waitTimeout);
    if (!prepareAnswer(options)) return kExitUsage;
    if (!waitForService(deadline, kWaitOption)) return kExitFailed;
    uint64_t seenDeaths = events.deaths();
    if (options.reregister) {
        seenDeaths = registerWithBackOff();
    } else if (registerCallback(deadline.start()) != kExitOk) {
        printer.err(
                "zubo-client: no registration in force, so no service request can arrive "
                "(--reregister keeps trying)");
        return kExitFailed;
    }
    printer.out("listening for service requests (Ctrl-C stops)");
    for (;;) {
        events.waitForDeath(seenDeaths);
        seenDeaths = events.deaths();
        hasCallback();
        if (!options.reregister) {
            printer.err(
                    "zubo-client: the provider service died and no registration is in force; "
                    "listen ends (--reregister registers again)");
            return kExitFailed;
        }
        printer.out("waiting for the provider service to come back");
        seenDeaths = registerWithBackOff();
    }
}

int ClientCommands::waitDeath(double timeoutSeconds) {
    // One wait in all, the lookup for a registration included.
    const Deadline deadline(timeoutSeconds);
    // The next notice: one that comes while this waits, or that came after the command before
    // this one ended (so that a script that kills the provider and then waits does not race the
    // notice); one that came before that, which a command since has shown, is not waited for.
    const uint64_t seen = deathsAtLastEnd;
    if (events.deaths() == seen) {
        // A death notice reaches the host only through a registration in force: without one,
        // make one. A death ends the registration before its notice reaches the host, so a
        // registration this host made with no notice counted since means the notice is on its
        // way, even when the library already answers that none is in force.
        const bool noticeDue = registeredAtDeaths == events.deaths();
        if (!noticeDue && library.hasCallback() != 1) {
            printer.out(
                    "wait-death: registering the host callback, through which the notice comes");
            std::string why;
            if (!waitForService(deadline, "--timeout", &why)) return kExitFailed;
            if (registerCallback(deadline.start()) != kExitOk) return kExitFailed;
        }
    }
    if (events.deaths() == seen) {
        std::optional<pid_t> pid = tools::ServiceRegistry::pidOf(kInstance);
        printer.out("wait-death: watching the provider service" +
                    (pid.value_or(0) > 0 ? " (pid " + std::to_string(*pid) + ")" : std::string()));
    }
    bool arrived;
    {
        ProgressLine progress(printer, "waiting for a death notice", deadline.start(),
                              std::chrono::milliseconds(0));
        arrived = events.waitForDeath(seen, deadline.remaining());
    }
    if (!arrived) {
        printer.err("zubo-client: no death notice arrived within " + deadline.secondsText() +
                    " s (see --timeout)");
        return kExitFailed;
    }
    printer.out("wait-death: a death notice arrived");
    return kExitOk;
}

}  // namespace zubo::client
