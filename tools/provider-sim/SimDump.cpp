#include "SimDump.h"

namespace zubo::sim {
namespace {

// Joins the quoted names with commas. After the first one the text holds at least its quotes, so
// even an empty command is followed by a comma before the next.
std::string commands(const std::vector<ScriptedCallback>& callbacks) {
    std::string text;
    for (const ScriptedCallback& callback : callbacks) {
        text += (text.empty() ? "\"" : ", \"") + callback.command + "\"";
    }
    return text;
}

// Takes whatever is not Abort for an exit, so the caller has to rule out None first, as nextEvents
// does.
std::string deathWords(const ScriptedDeath& death) {
    return death.how == ScriptedDeath::How::Abort ? "abort" : "exit " + std::to_string(death.status);
}

// "in 3 requests" for a trigger on the afterRequests-th one.
std::string requestsToGo(uint64_t afterRequests, uint64_t requests) {
    return "in " + SimDump::plural(afterRequests - requests, "request", "requests");
}

std::vector<std::string> nextEvents(const SimDump::Snapshot& now) {
    const Scenario& scenario = *now.scenario;
    std::vector<std::string> events;
    // The scenario's timers and their progress are matched by index, so the loop stops at the end
    // of the shorter list.
    for (size_t i = 0; i < scenario.timers.size() && i < now.timers.size(); ++i) {
        const ScriptedTimer& timer = scenario.timers[i];
        const SimDump::TimerProgress& progress = now.timers[i];
        if (!progress.nextIn) continue;
        // Numbers start at 1 here: timers[0] of the file is timer 1, and after 4 ticks sent the
        // line speaks of tick 5.
        std::string line = "timer " + std::to_string(i + 1) + ": every " +
                           std::to_string(timer.everyMs) + " ms, tick " +
                           std::to_string(progress.ticksSent + 1);
        if (timer.count != 0) line += " of " + std::to_string(timer.count);
        line += " in " + std::to_string(progress.nextIn->count()) +
                " ms: " + commands(timer.callbacks);
        events.push_back(line);
    }
    for (const CountedCallbacks& counted : scenario.onRequestCount) {
        // Triggers already reached are left out, which also keeps the unsigned subtraction in
        // requestsToGo from wrapping.
        if (counted.afterRequests <= now.requests) continue;
        events.push_back("onRequestCount: after request #" + std::to_string(counted.afterRequests) +
                         " (" + requestsToGo(counted.afterRequests, now.requests) +
                         "): " + commands(counted.callbacks));
    }
    const ScheduledDeath& death = scenario.death;
    if (death.death.how != ScriptedDeath::How::None) {
        // An afterRequests of 0, meaning not counted, is never above the requests so far and gives
        // no line. When both limits are set and still ahead, each gets its own line.
        if (death.afterRequests > now.requests) {
            events.push_back("death: " + deathWords(death.death) + " after request #" +
                             std::to_string(death.afterRequests) + " (" +
                             requestsToGo(death.afterRequests, now.requests) + ")");
        }
        std::chrono::milliseconds at(death.afterMs);
        if (death.afterMs > 0 && at > now.up) {
            events.push_back("death: " + deathWords(death.death) + " " +
                             std::to_string(death.afterMs) + " ms after start-up (in " +
                             std::to_string((at - now.up).count()) + " ms)");
        }
    }
    // With refuseRegistrations at 3 and 1 registration so far, the line says the next 2; from 3 on
    // it is dropped.
    if (scenario.refuseRegistrations > now.registrations) {
        events.push_back("registrations: the next " +
                         std::to_string(scenario.refuseRegistrations - now.registrations) +
                         " refused");
    }
    return events;
}

}  // namespace

std::string SimDump::plural(uint64_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string SimDump::format(const Snapshot& now) {
    const Scenario& scenario = *now.scenario;
    std::string text = "zubo-provider-sim: " + now.instance + ", pid " + std::to_string(now.pid) +
                       ", serving for " + std::to_string(now.up.count() / 1000) + " s\n";
    text += "scenario: " + scenario.source +
            (scenario.description.empty() ? "" : " - " + scenario.description) + "\n";
    text += now.counts + "\n";
    text += "hosts registered: " + std::to_string(now.hosts.size());
    if (now.hostsDied > 0) {
        text += " (" + std::to_string(now.hostsDied) +
                " dropped: " + (now.hostsDied == 1 ? "its process died" : "their processes died") +
                ")";
    }
    text += "\n";
    for (size_t i = 0; i < now.hosts.size(); ++i) {
        const Host& host = now.hosts[i];
        text += "  host callback " + std::to_string(i + 1) + ": pid " + std::to_string(host.pid) +
                ", registered " + host.since + (host.alive ? "" : ", gone (its process died)") +
                "\n";
    }
    std::vector<std::string> events = nextEvents(now);
    text += std::string("next scripted events:") + (events.empty() ? " none" : "") + "\n";
    for (const std::string& event : events) text += "  " + event + "\n";
    return text;
}

}  // namespace zubo::sim
