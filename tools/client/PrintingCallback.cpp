#include "PrintingCallback.h"

#include <android/binder_ibinder.h>

#include "Bytes.h"
#include "FileInput.h"
#include "LogFormat.h"

namespace zubo::client {

PrintingCallback::PrintingCallback(tools::LinePrinter& printer, ClientEvents& events)
    : printer(printer), events(events) {
}

void PrintingCallback::setAnswer(CallbackAnswer newAnswer) {
    std::lock_guard<std::mutex> guard(lock);
    answer = std::move(newAnswer);
}

void PrintingCallback::onCallback(const std::string& command, const std::vector<uint8_t>& data,
                                  const std::vector<int32_t>& fds, std::string& outCommand,
                                  std::vector<uint8_t>& outData, std::vector<int32_t>& outFds) {
    const std::string now = tools::formatTimestamp(std::chrono::system_clock::now());
    if (command == kDeathCommand && data.empty() && fds.empty()) {
        printer.out(now + " death notice: " + command + " (the provider service died)");
        events.noteDeath();
        return;
    }
    // Numbered and timed as the provider's lines are; the provider is the caller.
    const std::string number = "#" + std::to_string(++received);
    std::string line = now + " callback " + number + " from pid " +
                       std::to_string(AIBinder_getCallingPid()) + ": \"" + command +
                       "\" payload " + tools::describeBytes(data) + ", " +
                       std::to_string(fds.size()) + (fds.size() == 1 ? " fd" : " fds");
    for (size_t i = 0; i < fds.size(); ++i) {
        // Borrowed for the call: read, never close.
        line += "; fd" + std::to_string(i) + ": " + tools::describeFd(fds[i]);
    }
    printer.out(line);

    CallbackAnswer reply;
    {
        std::lock_guard<std::mutex> guard(lock);
        reply = answer;
    }
    outCommand = reply.command.value_or(command);
    outData = reply.payload;
    for (const std::string& file : reply.fdFiles) {
        std::string error;
        int fd = tools::openRegularFile(file, &error);
        if (fd < 0) {
            printer.err("zubo-client: cannot open '" + file + "' for the answer: " + error);
            continue;
        }
        outFds.push_back(fd);  // the reply closes it
    }
    printer.out("  answered " + number + ": \"" + outCommand + "\" payload " +
                tools::describeBytes(outData) + ", " + std::to_string(outFds.size()) +
                (outFds.size() == 1 ? " fd" : " fds"));
}

}  // namespace zubo::client
