#include "ScenarioLoader.h"

#include <unistd.h>

#include <initializer_list>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>

#include "Bytes.h"
#include "FileInput.h"
#include "TransactionSize.h"

namespace zubo::sim {
namespace {

using nlohmann::json;

// Walks the JSON tree, knows where it is (for error messages) and where relative paths start.
class Reader {
  public:
    Reader(std::string file, std::string folder)
        : file(std::move(file)), folder(std::move(folder)) {
    }

    // Failed checks end here. Because it never returns, the code after a check can rely on the
    // value having passed. An empty field stands for the document itself. A delay of 700000 in the
    // rule for capture gives "FILE: requests.capture.delayMs: must be between 0 and 600000".
    [[noreturn]] void fail(const std::string& field, const std::string& what) const {
        throw ScenarioError(file + ": " + (field.empty() ? std::string("(top level)") : field) +
                            ": " + what);
    }

    static std::string child(const std::string& field, const std::string& key) {
        return field.empty() ? key : field + "." + key;
    }
    static std::string element(const std::string& field, size_t index) {
        return field + "[" + std::to_string(index) + "]";
    }

    // Rejects misspelt keys, which would otherwise be passed over and leave a default in force.
    // The value must already be known to be an object: on an array's elements key() would throw a
    // json exception, not a ScenarioError.
    void allowOnly(const json& value, const std::string& field,
                   std::initializer_list<const char*> keys) const {
        std::set<std::string> known(keys.begin(), keys.end());
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (known.count(it.key()) == 0) {
                std::string list;
                for (const char* k : keys) list += std::string(list.empty() ? "" : ", ") + k;
                fail(child(field, it.key()), "unknown key (expected one of: " + list + ")");
            }
        }
    }

    const json& object(const json& value, const std::string& field) const {
        if (!value.is_object()) fail(field, "expected an object, got " + typeName(value));
        return value;
    }

    std::string string(const json& value, const std::string& field) const {
        if (!value.is_string()) fail(field, "expected a string, got " + typeName(value));
        return value.get<std::string>();
    }

    // Both limits are included. A number written with a fraction or exponent, such as 5.0, is held
    // as a float and refused.
    int64_t integer(const json& value, const std::string& field, int64_t min, int64_t max) const {
        if (!value.is_number_integer()) fail(field, "expected an integer, got " + typeName(value));
        // Numbers above the int64 range are held as unsigned, and converting them would wrap:
        // 18446744073709551615 would come out as -1 and could pass where min is below zero, as it
        // is for a reply's result. They are stopped before the conversion.
        if (value.is_number_unsigned() &&
            value.get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
            fail(field, "out of range");
        }
        int64_t v = value.get<int64_t>();
        if (v < min || v > max) {
            fail(field, "must be between " + std::to_string(min) + " and " + std::to_string(max));
        }
        return v;
    }

    // Ten minutes, also the ceiling for a timer's period and for afterMs. It fits an int, so the
    // casts of these values lose nothing.
    static constexpr int64_t kMaxDelayMs = 600000;

    int delay(const json& value, const std::string& field) const {
        return static_cast<int>(integer(value, field, 0, kMaxDelayMs));
    }

    // A file the scenario names, resolved against the scenario's folder (an empty name names
    // none, as on the command line).
    std::string filePath(const json& value, const std::string& field) const {
        std::string path = string(value, field);
        if (path.empty()) fail(field, "the file name is empty");
        // With the scenario at /s/sim.json, x.bin becomes /s/x.bin, while /d/x.bin stays as it is.
        if (path[0] == '/') return path;
        return folder + "/" + path;
    }

    // A string (text), or an object with exactly one of text / hex / base64 / file.
    std::vector<uint8_t> bytes(const json& value, const std::string& field) const {
        if (value.is_string()) return toBytes(value.get<std::string>());
        object(value, field);
        allowOnly(value, field, {"text", "hex", "base64", "file"});
        // allowOnly has passed only the known keys, so a size of 1 means exactly one source. An
        // empty object and two sources, such as text with hex, both fail here, and begin() below
        // is then sure to point at an entry.
        if (value.size() != 1) fail(field, "give exactly one of text, hex, base64, file");
        auto it = value.begin();
        std::string key = it.key();
        std::string text = string(*it, child(field, key));
        std::vector<uint8_t> out;
        std::string error;
        if (key == "text") return toBytes(text);
        if (key == "hex" && !tools::decodeHex(text, &out, &error)) {
            fail(child(field, key), "not valid hex: " + error);
        }
        if (key == "base64" && !tools::decodeBase64(text, &out, &error)) {
            fail(child(field, key), "not valid base64: " + error);
        }
        if (key == "file") {
            std::string path = filePath(*it, child(field, key));
            // A file larger than a whole transaction could not travel as a payload, so the read is
            // given that limit. Only payloads come this way: fd deals with its own file key before
            // it calls bytes.
            if (!tools::readFile(path, tools::TransactionSize::kLimit, &out, &error,
                                 tools::TransactionSize::limitText())) {
                fail(child(field, key), "cannot read '" + path + "': " + error);
            }
        }
        return out;
    }

    // {"file": PATH} opens a file; {"text"|"hex"|"base64": ..., "name": N} makes a memfd.
    FdSource fd(const json& value, const std::string& field) const {
        object(value, field);
        allowOnly(value, field, {"file", "text", "hex", "base64", "name"});
        FdSource source;
        if (value.contains("file")) {
            if (value.size() != 1) fail(field, "a \"file\" descriptor takes no other key");
            source.isFile = true;
            source.path = filePath(value["file"], child(field, "file"));
            std::string error;
            // Opened only to prove at load time that it can be. The descriptor is closed again and
            // just the path is kept, so the file must still be there when the descriptor is sent.
            int probe = tools::openRegularFile(source.path, &error);
            if (probe < 0)
                fail(child(field, "file"), "cannot open '" + source.path + "': " + error);
            close(probe);
            return source;
        }
        // A copy, because name has to be taken out: bytes would refuse it as an unknown key, and
        // value itself is const.
        json content = value;
        source.name = "zubo-sim";
        if (content.contains("name")) {
            source.name = string(content["name"], child(field, "name"));
            content.erase("name");
        }
        // An object that was empty, or held a name alone, has no content left by now.
        if (content.empty()) fail(field, "give one of file, text, hex, base64");
        source.content = bytes(content, field);
        return source;
    }

    std::vector<FdSource> fds(const json& value, const std::string& field) const {
        if (!value.is_array()) fail(field, "expected an array, got " + typeName(value));
        std::vector<FdSource> out;
        for (size_t i = 0; i < value.size(); ++i) out.push_back(fd(value[i], element(field, i)));
        return out;
    }

    // Checked against the one limit every transaction has, as the record will travel.
    using DataIPC = tools::TransactionSize::DataIPC;
    void checkFits(const tools::TransactionSize& size, const std::string& field,
                   const char* what) const {
        if (!size.fits()) fail(field, std::string(what) + " " + size.overLimit());
    }

    ScriptedCallback callback(const json& value, const std::string& field) const {
        object(value, field);
        allowOnly(value, field, {"command", "payload", "fds", "delayMs"});
        ScriptedCallback item;
        // command is the one required key. contains comes before each lookup because [] on a const
        // object must not be given a key that is absent.
        if (!value.contains("command")) fail(child(field, "command"), "missing");
        item.command = string(value["command"], child(field, "command"));
        if (value.contains("payload"))
            item.payload = bytes(value["payload"], child(field, "payload"));
        if (value.contains("fds")) item.fds = fds(value["fds"], child(field, "fds"));
        if (value.contains("delayMs"))
            item.delayMs = delay(value["delayMs"], child(field, "delayMs"));
        // The payload is copied into the record, so item keeps its own. The sources in item.fds
        // are only counted here, and the descriptors made for measuring are closed along with the
        // record.
        DataIPC request =
                tools::TransactionSize::record(item.command, item.payload, item.fds.size());
        // The module's name is part of the request and its length adds to the size, so it has to
        // be set before measuring.
        request.module = kCallbackModule;
        request.sequence = std::numeric_limits<int32_t>::max();
        checkFits(tools::TransactionSize::ofCallback(request), field, "the callback");
        return item;
    }

    std::vector<ScriptedCallback> callbacks(const json& value, const std::string& field) const {
        if (!value.is_array()) fail(field, "expected an array, got " + typeName(value));
        std::vector<ScriptedCallback> out;
        for (size_t i = 0; i < value.size(); ++i) {
            out.push_back(callback(value[i], element(field, i)));
        }
        return out;
    }

    // "echo", or an object with command / payload / fds / result / message. `command` is the
    // request's, which the reply's command defaults to (empty for the default rule: the
    // shortest).
    ScriptedReply reply(const json& value, const std::string& field,
                        const std::string& command) const {
        ScriptedReply item;
        // An echo is returned without a size check, since its command, payload and descriptors are
        // those of a request that has yet to arrive.
        if (value.is_string()) {
            if (value.get<std::string>() != "echo")
                fail(field, "the only word allowed is \"echo\"");
            return item;
        }
        object(value, field);
        allowOnly(value, field, {"command", "payload", "fds", "result", "message"});
        // An object turns echo off even when it is empty: {} replies with the request's command,
        // no payload and result 0.
        item.echo = false;
        if (value.contains("command"))
            item.command = string(value["command"], child(field, "command"));
        if (value.contains("payload"))
            item.payload = bytes(value["payload"], child(field, "payload"));
        if (value.contains("fds")) item.fds = fds(value["fds"], child(field, "fds"));
        if (value.contains("result")) {
            item.result = static_cast<int32_t>(integer(value["result"], child(field, "result"),
                                                       std::numeric_limits<int32_t>::min(),
                                                       std::numeric_limits<int32_t>::max()));
        }
        if (value.contains("message"))
            item.message = string(value["message"], child(field, "message"));
        // item.command stays unset when the file gives none, and the request's command is used
        // only for measuring. Under requests.capture, a reply without a command is therefore sized
        // as if it said capture.
        DataIPC sent = tools::TransactionSize::record(item.command.value_or(command), item.payload,
                                                      item.fds.size());
        sent.message = item.message;
        sent.result = item.result;
        sent.sequence = std::numeric_limits<int32_t>::max();
        checkFits(tools::TransactionSize::ofReply(sent), field, "the reply");
        return item;
    }

    // "how" and "status", shared by a rule's death and the scenario's own.
    ScriptedDeath deathKind(const json& value, const std::string& field) const {
        // The object and its keys have already been checked by death or scheduledDeath, which
        // allow different sets of keys.
        ScriptedDeath item;
        if (!value.contains("how")) fail(child(field, "how"), "missing (\"exit\" or \"abort\")");
        std::string how = string(value["how"], child(field, "how"));
        if (how == "exit") {
            item.how = ScriptedDeath::How::Exit;
        } else if (how == "abort") {
            item.how = ScriptedDeath::How::Abort;
        } else {
            fail(child(field, "how"), "expected \"exit\" or \"abort\", got \"" + how + "\"");
        }
        if (value.contains("status")) {
            // This check needs how, so how is read first. An abort ends the process by a signal
            // and has no exit status to choose.
            if (item.how != ScriptedDeath::How::Exit) {
                fail(child(field, "status"), "only for \"exit\"");
            }
            // A parent process sees only the low 8 bits of an exit status, so 256 would look like
            // 0.
            item.status = static_cast<int>(integer(value["status"], child(field, "status"), 0, 255));
        }
        return item;
    }

    ScriptedDeath death(const json& value, const std::string& field) const {
        object(value, field);
        allowOnly(value, field, {"how", "status", "when", "delayMs"});
        ScriptedDeath item = deathKind(value, field);
        // after-reply names what already holds when the key is absent, so only before-reply
        // changes item.
        if (value.contains("when")) {
            std::string when = string(value["when"], child(field, "when"));
            if (when == "before-reply") {
                item.beforeReply = true;
            } else if (when != "after-reply") {
                fail(child(field, "when"),
                     "expected \"before-reply\" or \"after-reply\", got \"" + when + "\"");
            }
        }
        if (value.contains("delayMs"))
            item.delayMs = delay(value["delayMs"], child(field, "delayMs"));
        return item;
    }

    ScheduledDeath scheduledDeath(const json& value, const std::string& field) const {
        object(value, field);
        allowOnly(value, field, {"how", "status", "afterRequests", "afterMs"});
        ScheduledDeath item;
        item.death = deathKind(value, field);
        if (value.contains("afterRequests")) {
            item.afterRequests =
                    requestCount(value["afterRequests"], child(field, "afterRequests"));
        }
        // The minimum is 1 because 0 stands for no time limit: a written 0 is refused rather than
        // quietly taken as not set.
        if (value.contains("afterMs")) {
            item.afterMs = static_cast<int>(
                    integer(value["afterMs"], child(field, "afterMs"), 1, kMaxDelayMs));
        }
        // With neither limit the death would have no trigger. Since a written 0 has been refused
        // above, two zeros mean that both keys are absent.
        if (item.afterRequests == 0 && item.afterMs == 0) {
            fail(field, "give afterRequests, afterMs or both");
        }
        return item;
    }

    ScriptedTimer timer(const json& value, const std::string& field) const {
        object(value, field);
        allowOnly(value, field, {"everyMs", "count", "callbacks"});
        ScriptedTimer item;
        // The struct's 0 is not a usable period, so there is no default to fall back on and the
        // key is required.
        if (!value.contains("everyMs")) fail(child(field, "everyMs"), "missing");
        item.everyMs = static_cast<int>(
                integer(value["everyMs"], child(field, "everyMs"), 10, kMaxDelayMs));
        // Left out, count stays 0 and the ticks go on until the simulator stops; a written 0 is
        // refused.
        if (value.contains("count")) {
            item.count = static_cast<uint64_t>(integer(value["count"], child(field, "count"), 1,
                                                       std::numeric_limits<int32_t>::max()));
        }
        item.callbacks = someCallbacks(value, field);
        return item;
    }

    CountedCallbacks counted(const json& value, const std::string& field) const {
        object(value, field);
        allowOnly(value, field, {"afterRequests", "callbacks"});
        CountedCallbacks item;
        if (!value.contains("afterRequests")) fail(child(field, "afterRequests"), "missing");
        item.afterRequests = requestCount(value["afterRequests"], child(field, "afterRequests"));
        item.callbacks = someCallbacks(value, field);
        return item;
    }

    // A count of requests, as a trigger takes it: the first request is 1.
    uint64_t requestCount(const json& value, const std::string& field) const {
        return static_cast<uint64_t>(integer(value, field, 1, std::numeric_limits<int32_t>::max()));
    }

    // A trigger's "callbacks": required, and at least one.
    std::vector<ScriptedCallback> someCallbacks(const json& value, const std::string& field) const {
        if (!value.contains("callbacks")) fail(child(field, "callbacks"), "missing");
        std::vector<ScriptedCallback> out =
                callbacks(value["callbacks"], child(field, "callbacks"));
        if (out.empty()) fail(child(field, "callbacks"), "give at least one callback");
        return out;
    }

    // A list at the top level, each element read by `read`.
    template <typename Item, typename Read>
    std::vector<Item> list(const json& value, const std::string& field, Read read) const {
        if (!value.is_array()) fail(field, "expected an array, got " + typeName(value));
        std::vector<Item> out;
        // read gets the element's own path, counted from 0, so an error in the second timer is
        // reported under timers[1].
        for (size_t i = 0; i < value.size(); ++i) out.push_back(read(value[i], element(field, i)));
        return out;
    }

    Rule rule(const json& value, const std::string& field, const std::string& command) const {
        object(value, field);
        allowOnly(value, field, {"reply", "delayMs", "callbacks", "die"});
        Rule out;
        // Without this key out.reply keeps its default, an echo, so a rule can add just a delay,
        // callbacks or a death to it.
        if (value.contains("reply")) {
            out.reply = reply(value["reply"], child(field, "reply"), command);
        }
        if (value.contains("delayMs"))
            out.delayMs = delay(value["delayMs"], child(field, "delayMs"));
        if (value.contains("callbacks")) {
            out.callbacks = callbacks(value["callbacks"], child(field, "callbacks"));
        }
        if (value.contains("die")) out.death = death(value["die"], child(field, "die"));
        return out;
    }

    Scenario scenario(const json& value) const {
        object(value, "");
        allowOnly(value, "",
                  {"description", "version", "onRegister", "requests", "default", "die", "timers",
                   "onRequestCount", "refuseRegistrations"});
        Scenario out;
        out.source = file;
        // The struct's default text describes the built-in echo and need not be true of a file, so
        // it is cleared first. version keeps its default when absent.
        out.description = "";
        if (value.contains("description")) {
            out.description = string(value["description"], "description");
        }
        if (value.contains("version")) out.version = string(value["version"], "version");
        if (value.contains("onRegister"))
            out.onRegister = callbacks(value["onRegister"], "onRegister");
        if (value.contains("requests")) {
            const json& requests = object(value["requests"], "requests");
            // The key serves three times: as the map key that ruleFor looks up, as part of the
            // error path, and as the command a reply is sized with.
            for (auto it = requests.begin(); it != requests.end(); ++it) {
                out.requests[it.key()] = rule(it.value(), child("requests", it.key()), it.key());
            }
        }
        if (value.contains("default")) out.fallback = rule(value["default"], "default", "");
        if (value.contains("die")) out.death = scheduledDeath(value["die"], "die");
        auto readTimer = [this](const json& v, const std::string& f) { return timer(v, f); };
        auto readCounted = [this](const json& v, const std::string& f) { return counted(v, f); };
        if (value.contains("timers")) {
            out.timers = list<ScriptedTimer>(value["timers"], "timers", readTimer);
        }
        if (value.contains("onRequestCount")) {
            out.onRequestCount =
                    list<CountedCallbacks>(value["onRequestCount"], "onRequestCount", readCounted);
        }
        if (value.contains("refuseRegistrations")) {
            out.refuseRegistrations = static_cast<uint64_t>(
                    integer(value["refuseRegistrations"], "refuseRegistrations", 0,
                            std::numeric_limits<int32_t>::max()));
        }
        return out;
    }

  private:
    static std::vector<uint8_t> toBytes(const std::string& text) {
        return std::vector<uint8_t>(text.begin(), text.end());
    }

    static std::string typeName(const json& value) {
        return std::string(value.type_name());
    }

    std::string file;
    std::string folder;
};

// Follows the parse to find a key given twice in one object, which the parser would take as the
// last value given, silently dropping the first: the first such field, as Reader names fields.
class DuplicateKeys {
  public:
    bool event(json::parse_event_t event, const json& parsed) {
        switch (event) {
            case json::parse_event_t::object_start:
            case json::parse_event_t::array_start:
                frames.push_back({event == json::parse_event_t::object_start, childPath()});
                break;
            case json::parse_event_t::key: {
                Frame& object = frames.back();
                object.key = parsed.get<std::string>();
                if (!object.keys.insert(object.key).second && !first) {
                    first = Reader::child(object.path, object.key);
                }
                break;
            }
            case json::parse_event_t::object_end:
            case json::parse_event_t::array_end:
                frames.pop_back();
                elementDone();
                break;
            case json::parse_event_t::value:
                elementDone();
                break;
        }
        return true;  // keeps every value
    }

    std::optional<std::string> first;

  private:
    struct Frame {
        bool isObject;
        std::string path;
        std::set<std::string> keys = {};
        std::string key = {};  // the key whose value is being read
        size_t index = 0;      // the element being read
    };

    // The path of the value that starts now.
    std::string childPath() const {
        if (frames.empty()) return "";
        const Frame& parent = frames.back();
        return parent.isObject ? Reader::child(parent.path, parent.key)
                               : Reader::element(parent.path, parent.index);
    }

    void elementDone() {
        if (!frames.empty() && !frames.back().isObject) ++frames.back().index;
    }

    std::vector<Frame> frames;
};

}  // namespace

Scenario ScenarioLoader::load(const std::string& path) {
    std::vector<uint8_t> text;
    std::string error;
    if (!tools::readFile(path, kScenarioLimit, &text, &error)) {
        throw ScenarioError(path + ": cannot read scenario file: " + error);
    }
    json document;
    DuplicateKeys duplicates;
    try {
        document = json::parse(text.begin(), text.end(),
                               [&duplicates](int, json::parse_event_t event, json& parsed) {
                                   return duplicates.event(event, parsed);
                               });
    } catch (const json::exception& e) {
        throw ScenarioError(path + ": not valid JSON: " + e.what());
    }
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
    if (folder.empty()) folder = "/";
    Reader reader(path, folder);
    if (duplicates.first) {
        reader.fail(*duplicates.first,
                    "key given twice in one object (give each key once: the second would "
                    "silently replace the first)");
    }
    return reader.scenario(document);
}

}  // namespace zubo::sim
