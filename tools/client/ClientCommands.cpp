#include "ClientCommands.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Bytes.h"
#include "LogRelay.h"
#include "ServiceWaiter.h"

namespace zubo::client {
namespace {

std::string answerInWords(int32_t answer) {
    if (answer == 1) return "1 (a callback registration is in force)";
    if (answer == -1) return "-1 (no callback registration in force)";
    return std::to_string(answer) + " (not an answer about registration)";
}

class OpenFds {
  public:
    ~OpenFds() {
        for (int fd : fds) close(fd);
    }
    std::vector<int32_t> fds;
};

}  // namespace

ClientCommands::ClientCommands(ClientLibrary& library, PrintingCallback& callback,
                               tools::LinePrinter& printer, ClientEvents& events)
    : library(library), callback(callback), printer(printer), events(events) {
}

void ClientCommands::usage(const std::string& message) {
    printer.err("zubo-client: " + message);
}

bool ClientCommands::waitForService(double timeoutSeconds) {
    if (ServiceWaiter(printer, events).wait(timeoutSeconds)) return true;
    if (events.stopRequested()) {
        printer.err("zubo-client: interrupted while waiting for the provider service");
    } else {
        char text[64];
        std::snprintf(text, sizeof(text), "%g", timeoutSeconds);
        printer.err(std::string("zubo-client: the provider service ") + ServiceWaiter::kInstance +
                    " is not published (waited " + text + " s; see --wait-timeout)");
    }
    return false;
}

int ClientCommands::submit(const SubmitOptions& options, double waitTimeout) {
    std::vector<uint8_t> payload;
    std::string error;
    if (!options.text.empty()) {
        payload.assign(options.text.begin(), options.text.end());
    } else if (!options.hex.empty() && !tools::decodeHex(options.hex, &payload, &error)) {
        usage("--hex: not valid hex: " + error);
        return kExitUsage;
    } else if (!options.file.empty() && !tools::readFile(options.file, &payload, &error)) {
        usage("--file: cannot read '" + options.file + "': " + error);
        return kExitUsage;
    }
    OpenFds requestFds;
    for (const std::string& file : options.fdFiles) {
        int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            usage("--fd: cannot open '" + file + "': " + std::strerror(errno));
            return kExitUsage;
        }
        requestFds.fds.push_back(fd);
    }
    if (!waitForService(waitTimeout)) return kExitFailed;

    std::vector<uint8_t> reply;
    OpenFds replyFds;
    uint64_t errorsBefore = LogRelay::libraryErrors();
    library.submit(options.command, payload, requestFds.fds, &reply, &replyFds.fds);
    bool failed = LogRelay::libraryErrors() != errorsBefore;

    printer.out(reply.empty() ? "reply: no bytes" : "reply: " + tools::describeBytes(reply, 4096));
    for (size_t i = 0; i < replyFds.fds.size(); ++i) {
        printer.out("reply fd" + std::to_string(i) + ": " + tools::describeFd(replyFds.fds[i], 256));
    }
    if (!options.out.empty()) {
        FILE* out = std::fopen(options.out.c_str(), "wb");
        bool written =
                out != nullptr && std::fwrite(reply.data(), 1, reply.size(), out) == reply.size();
        if (out != nullptr && std::fclose(out) != 0) written = false;
        if (!written) {
            usage("--out: cannot write '" + options.out + "': " + std::strerror(errno));
            return kExitFailed;
        }
        printer.out("wrote " + std::to_string(reply.size()) + " bytes to " + options.out);
    }
    if (failed) {
        printer.err(
                "zubo-client: the request did not get through: the library logged an error "
                "(-v shows it)");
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
        if (access(file.c_str(), R_OK) != 0) {
            usage("--reply-fd: cannot open '" + file + "': " + std::strerror(errno));
            return false;
        }
    }
    answer.fdFiles = options.replyFds;
    callback.setAnswer(std::move(answer));
    return true;
}

int ClientCommands::registerCallback() {
    int32_t answer = library.setCallback(&callback);
    printer.out("set-callback: " + answerInWords(answer));
    return answer == 1 ? kExitOk : kExitFailed;
}

int ClientCommands::setCallback(const AnswerOptions& options, double waitTimeout) {
    if (!prepareAnswer(options)) return kExitUsage;
    if (!waitForService(waitTimeout)) return kExitFailed;
    return registerCallback();
}

int ClientCommands::hasCallback() {
    int32_t answer = library.hasCallback();
    printer.out("has-callback: " + answerInWords(answer));
    return answer == 1 ? kExitOk : kExitFailed;
}

int ClientCommands::listen(const AnswerOptions& options, double waitTimeout) {
    if (!prepareAnswer(options)) return kExitUsage;
    events.setWatched(true);
    if (!waitForService(waitTimeout)) return kExitFailed;
    uint64_t seenDeaths = events.deaths();
    if (registerCallback() != kExitOk) return kExitFailed;
    printer.out("listening for service requests (Ctrl-C stops)");
    for (;;) {
        events.waitForChange(seenDeaths, std::chrono::seconds(1));
        if (events.stopRequested()) {
            printer.out("stopped");
            return kExitOk;
        }
        uint64_t deaths = events.deaths();
        if (deaths == seenDeaths) continue;
        seenDeaths = deaths;
        hasCallback();
        if (!options.reregister) continue;
        printer.out("waiting for the provider service to come back");
        // The lookup can still reach the old provider while it exits; then the registration
        // fails and the next try finds the new one.
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (!waitForService(0)) {
                printer.out("stopped");
                return kExitOk;
            }
            if (registerCallback() == kExitOk) break;
        }
    }
}

int ClientCommands::waitDeath(double timeoutSeconds) {
    using Clock = std::chrono::steady_clock;
    auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                           std::chrono::duration<double>(timeoutSeconds));
    while (events.deaths() <= deathsWaitedFor) {
        auto now = Clock::now();
        if (now >= deadline || events.stopRequested()) {
            printer.err("zubo-client: no death notice arrived");
            return kExitFailed;
        }
        events.waitForChange(events.deaths(),
                             std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now));
    }
    deathsWaitedFor = events.deaths();
    printer.out("wait-death: a death notice arrived");
    return kExitOk;
}

}  // namespace zubo::client
