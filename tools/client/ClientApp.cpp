#include "ClientApp.h"

#include <android/binder_process.h>
#include <signal.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <thread>

#include "ClientCommands.h"
#include "ClientHost.h"
#include "JsonOutput.h"
#include "LogOptions.h"
#include "OptionChecks.h"
#include "SessionInput.h"
#include "SessionLine.h"
#include "Signals.h"
#include "ToolVersion.h"
#include "TransactionSize.h"

namespace zubo::client {
namespace {

// In seconds, and only the starting value: --wait-timeout replaces it for the run, and a session
// hands its own value on to each line.
constexpr double kDefaultWaitTimeout = 10;
constexpr double kMaxSeconds = 1e6;  // far past any wait worth having; 0 means no limit

// The subcommands a one-shot run and a session line share, and their parsed options.
struct CommandLine {
    SubmitOptions submit;
    AnswerOptions answer;
    QueryOptions list;
    QueryOptions info;
    DumpOptions dump;
    double waitTimeout = kDefaultWaitTimeout;
    double deathTimeout = 10;
    CLI::App* submitCommand = nullptr;
    CLI::App* setCallbackCommand = nullptr;
    CLI::App* hasCallbackCommand = nullptr;
    CLI::App* listenCommand = nullptr;
    CLI::App* waitDeathCommand = nullptr;
    CLI::App* listCommand = nullptr;
    CLI::App* infoCommand = nullptr;
    CLI::App* dumpCommand = nullptr;
    CLI::App* sessionCommand = nullptr;
    CLI::App* helpCommand = nullptr;
    std::string helpTopic;
};

// A number of seconds: finite, not negative; 0 waits without limit.
CLI::Validator seconds() {
    // The validator returns an empty string to accept and a message to refuse. It only checks:
    // CLI11 converts the text to the bound double afterwards.
    return CLI::Validator(
            [](std::string& text) -> std::string {
                char* end = nullptr;
                double value = std::strtod(text.c_str(), &end);
                // The whole text must be used up: for "5s" strtod stops at the "s", so *end is not
                // the terminator and the value is refused. NaN needs its own test, because both
                // range comparisons below are false for it and would let it through.
                if (text.empty() || end == text.c_str() || *end != '\0' || std::isnan(value)) {
                    return "'" + text + "' is not a number of seconds";
                }
                if (value < 0) return text + " is negative (0 waits without limit)";
                // This also refuses "inf", which strtod accepts as a number. Exactly 1000000 still
                // passes.
                if (value > kMaxSeconds) {
                    return text + " is too long (at most 1000000; 0 waits without limit)";
                }
                return std::string();
            },
            "SECONDS");
}

// Shared by set-callback and listen, which both write into the same AnswerOptions; that is no
// conflict, as a parse accepts exactly one subcommand.
void addAnswerOptions(CLI::App* command, AnswerOptions& answer) {
    auto* text = command->add_option("--reply-text", answer.replyText,
                                     "Answer each service request with these bytes");
    auto* hex = command->add_option("--reply-hex", answer.replyHex,
                                    "Answer each service request with these bytes, in hex");
    // CLI11 makes an exclusion work both ways, so stating it on one of the two options is enough.
    text->excludes(hex);
    command->add_option("--reply-command", answer.replyCommand,
                        "Command name of the answer (default: the request's)");
    command->add_option("--reply-fd", answer.replyFds,
                        "Hand over a descriptor of FILE with each answer (repeatable)")
            ->type_name("FILE")
            ->check(tools::nonEmpty("file name"));
}

void addQueryOptions(CLI::App* command, QueryOptions& query, bool defaultName) {
    if (defaultName) query.instance = kZuboCameraProviderInstance;
    auto* option = command->add_option(
            "--instance", query.instance,
            defaultName ? "Instance name to ask" : "Show only this instance name");
    option->check(tools::instanceName());
    if (defaultName) option->capture_default_str();
    command->add_flag("--json", query.json, "Print one JSON object instead of lines");
}

void addCommands(CLI::App& app, CommandLine& line, bool inSession) {
    auto* submit = app.add_subcommand(
            "submit",
            "Send a request (\"submitToKmx\") and print the reply's payload and descriptors, all "
            "a host gets back (exit 1: the library logged that the request did not get through)");
    submit->add_option("COMMAND", line.submit.command, "Inner command name")->required();
    auto* text = submit->add_option("--text", line.submit.text, "Payload: these bytes");
    auto* hex = submit->add_option("--hex", line.submit.hex, "Payload: hex digits, e.g. \"de ad\"");
    auto* file = submit->add_option("--file", line.submit.file,
                                    "Payload: the bytes of FILE (a regular file; the request must "
                                    "fit in " +
                                            tools::TransactionSize::limitText() + ")")
                         ->type_name("FILE")
                         ->check(tools::nonEmpty("file name"));
    text->excludes(hex)->excludes(file);
    hex->excludes(file);
    submit->add_option("--fd", line.submit.fdFiles,
                       "Pass a descriptor of FILE with the request (repeatable)")
            ->type_name("FILE")
            ->check(tools::nonEmpty("file name"));
    submit->add_option("--out", line.submit.out, "Also write the reply bytes to FILE")
            ->type_name("FILE")
            ->check(tools::nonEmpty("file name"));
    submit->add_flag("--json", line.submit.json, "Print one JSON object instead of lines");
    line.submitCommand = submit;

    auto* setCallback =
            app.add_subcommand("set-callback",
                               "Register a host callback that prints service requests; print the "
                               "answer (1 registered, -1 not; exit 0 / 1)");
    addAnswerOptions(setCallback, line.answer);
    line.setCallbackCommand = setCallback;

    line.hasCallbackCommand =
            app.add_subcommand("has-callback",
                               "Print whether a callback registration is in force in this process "
                               "(1 / -1; exit 0 / 1)");

    line.waitDeathCommand = app.add_subcommand(
            "wait-death",
            "Wait for the next death notice of the provider service (registers the host callback "
            "first when none of this process is in force)");
    line.waitDeathCommand
            ->add_option("--timeout", line.deathTimeout, "Seconds to wait; 0 waits without limit")
            ->capture_default_str()
            ->check(seconds());

    line.listCommand = app.add_subcommand(
            "list",
            "Show the registry folder and each name a live provider serves, with its pid "
            "(--all: and names left behind)");
    addQueryOptions(line.listCommand, line.list, false);
    line.listCommand->add_flag("--all", line.list.all,
                               "Also names left behind by providers that are gone (a lookup "
                               "drops them)");
    line.infoCommand = app.add_subcommand(
            "info",
            "Ask the provider for its interface version and hash and getVersionString; "
            "show the client library loaded");
    addQueryOptions(line.infoCommand, line.info, true);
    line.dumpCommand = app.add_subcommand(
            "dump",
            "Ask the provider for its state with binder's dump request, as dumpsys does on a "
            "device, and print what it writes");
    line.dump.instance = kZuboCameraProviderInstance;
    line.dumpCommand->add_option("--instance", line.dump.instance, "Instance name to ask")
            ->capture_default_str()
            ->check(tools::instanceName());
    line.dumpCommand->footer(
            "ARG...: every word after --instance NAME goes to the provider's dump handler as it "
            "is, as dumpsys passes the words after the service (dump -a; dump --instance NAME -a "
            "-v; a first -- is dropped: dump -- --help)");

    line.helpCommand = app.add_subcommand(
            "help", "Show the help of a subcommand (help submit), or of all of them");
    line.helpCommand->add_option("SUBCOMMAND", line.helpTopic, "The subcommand");

    if (inSession) return;

    auto* listen = app.add_subcommand(
            "listen",
            "Register a host callback, print every service request and death notice "
            "as it arrives, until Ctrl-C");
    addAnswerOptions(listen, line.answer);
    listen->add_flag("--reregister", line.answer.reregister,
                     "Keep a registration in force: after a failure or a death notice, wait for "
                     "the service and register again, less often after each failure");
    line.listenCommand = listen;

    line.sessionCommand = app.add_subcommand(
            "session",
            "Read subcommands (submit, set-callback, has-callback, wait-death, list, info, dump, "
            "help) from stdin, one per line, split into words as a shell does, all in this one "
            "host process; \"quit\" or end of input ends it (exit status: the last command's, "
            "or N of \"quit N\")");
}

// Where the subcommand is among the words (words.size() when there is none), or nullopt, with
// the line printed, for an unknown one: CLI11 would report a mistyped subcommand as a missing one.
std::optional<size_t> findSubcommand(CLI::App& app, const std::vector<std::string>& words) {
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (word.empty() || word[0] == '-') {
            const CLI::Option* option = app.get_option_no_throw(word);
            if (option != nullptr && option->get_items_expected_min() > 0) ++i;  // its value
            continue;
        }
        for (const CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; })) {
            if (sub->get_name() == word) return i;
        }
        tools::LinePrinter::instance().err("zubo-client: unknown subcommand '" + word +
                                           "' (try --help)");
        return std::nullopt;
    }
    return words.size();
}

// dump's words after the instance, which go to the provider as they are, as dumpsys passes the
// words after the service: taken out of *words (a first "--" dropped). Before them only
// --instance NAME, or a help option first.
std::vector<std::string> takeDumpArguments(std::vector<std::string>* words, size_t dump) {
    size_t at = dump + 1;
    if (at < words->size() && ((*words)[at] == "-h" || (*words)[at] == "--help")) ++at;
    while (at < words->size()) {
        const std::string& word = (*words)[at];
        if (word == "--instance" && at + 1 < words->size()) {
            at += 2;
        } else if (word.rfind("--instance=", 0) == 0) {
            ++at;
        } else {
            break;
        }
    }
    std::vector<std::string> arguments(words->begin() + static_cast<std::ptrdiff_t>(at),
                                       words->end());
    words->resize(at);
    if (!arguments.empty() && arguments.front() == "--") arguments.erase(arguments.begin());
    return arguments;
}

// What parse() returns when --version was asked for.
constexpr int kShowVersion = -2;

// Parses into line; returns -1 to go on, kShowVersion, else the exit status (help printed, or
// a usage error, which is printed and kept in *problem).
int parse(CLI::App& app, CommandLine& line, std::vector<std::string> words, std::string* problem) {
    std::optional<size_t> subcommand = findSubcommand(app, words);
    if (!subcommand) return kExitUsage;
    if (*subcommand < words.size() && words[*subcommand] == "dump") {
        line.dump.args = takeDumpArguments(&words, *subcommand);
    }
    try {
        std::reverse(words.begin(), words.end());  // CLI11 takes them last-first
        app.parse(words);
    } catch (const CLI::CallForHelp&) {
        // On stdout through the printer, which ends the tool if it cannot be written.
        tools::LinePrinter::instance().text(app.help());
        return kExitOk;
    } catch (const CLI::CallForVersion&) {
        return kShowVersion;
    } catch (const CLI::CallForAllHelp&) {
        tools::LinePrinter::instance().text(app.help("", CLI::AppFormatMode::All));
        return kExitOk;
    } catch (const CLI::ParseError& e) {
        tools::LinePrinter::instance().err(std::string("zubo-client: ") + e.what() +
                                           " (try --help)");
        *problem = e.what();
        return kExitUsage;
    }
    return -1;
}

// A script that asked for submit --json gets its one object on stdout for bad usage too.
void usageJson(const std::vector<std::string>& words, const CommandLine& line,
               const std::string& problem, tools::LinePrinter& printer) {
    auto submit = std::find(words.begin(), words.end(), "submit");
    if (submit == words.end() || std::find(submit, words.end(), "--json") == words.end()) return;
    printer.out(jsonLine(undeliveredJson(line.submit.command, problem, {}, line.submit.out)));
}

// help [SUBCOMMAND], as adb and cmd have it: the same text as --help.
int help(const CommandLine& line, CLI::App& app) {
    tools::LinePrinter& printer = tools::LinePrinter::instance();
    if (line.helpTopic.empty()) {
        // Not app.help(): that shows the help of the subcommand given, which is help itself.
        printer.text(
                app.get_formatter()->make_help(&app, app.get_name(), CLI::AppFormatMode::Normal));
        return kExitOk;
    }
    for (const CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; })) {
        if (sub->get_name() == line.helpTopic) {
            printer.text(sub->help(app.get_name()));
            return kExitOk;
        }
    }
    printer.err("zubo-client: help: unknown subcommand '" + line.helpTopic + "' (try help)");
    return kExitUsage;
}

int dispatch(const CommandLine& line, ClientHost& host, CLI::App& app) {
    if (app.got_subcommand(line.helpCommand)) return help(line, app);
    host.query().begin();
    if (app.got_subcommand(line.listCommand)) return host.query().list(line.list);
    if (app.got_subcommand(line.dumpCommand)) return host.query().dump(line.dump);
    if (app.got_subcommand(line.infoCommand)) {
        const ClientLibrary& library = host.library();
        return host.query().info(line.info, library, host.loadError());
    }
    ClientCommands* commands = host.commands();
    if (commands == nullptr) {
        // A script asked for one object, and gets one whatever goes wrong.
        if (app.got_subcommand(line.submitCommand) && line.submit.json) {
            host.printer().out(jsonLine(
                    undeliveredJson(line.submit.command, host.loadFailure(), {}, line.submit.out)));
        }
        return kExitFailed;
    }
    if (app.got_subcommand(line.submitCommand)) {
        return commands->submit(line.submit, line.waitTimeout);
    }
    if (app.got_subcommand(line.setCallbackCommand)) {
        return commands->setCallback(line.answer, line.waitTimeout);
    }
    if (app.got_subcommand(line.hasCallbackCommand)) return commands->hasCallback();
    if (app.got_subcommand(line.waitDeathCommand)) return commands->waitDeath(line.deathTimeout);
    if (line.listenCommand != nullptr && app.got_subcommand(line.listenCommand)) {
        return commands->listen(line.answer, line.waitTimeout);
    }
    return kExitUsage;
}

// The N of "quit N": one word, a whole number from 0 to 255.
std::optional<int> exitStatus(const std::vector<std::string>& words) {
    if (words.size() != 2 || words[1].empty() || words[1].size() > 3) return std::nullopt;
    for (char c : words[1]) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    int status = std::stoi(words[1]);
    return status <= 255 ? std::optional<int>(status) : std::nullopt;
}

// A session's exit status is its last command's, as a script's is (0 when it ran none).
int runSession(ClientHost& host, double waitTimeout, tools::LinePrinter& printer) {
    if (host.commands() == nullptr) return kExitFailed;
    // Someone typing sees a prompt and what they typed; a script's input is shown with the
    // prompt instead, so that its output says what each command was.
    const bool typed = isatty(STDIN_FILENO) == 1;
    SessionInput input(STDIN_FILENO);
    std::string text;
    int last = kExitOk;
    for (unsigned number = 1;; ++number) {
        if (typed) printer.prompt("session> ");
        std::string error;
        const SessionInput::Next next = input.next(&text, &error);
        if (next == SessionInput::Next::End) {
            // As a shell does at Ctrl-D: what comes next starts on a line of its own.
            if (typed) printer.err("");
            break;
        }
        if (next == SessionInput::Next::Failed) {
            printer.err("zubo-client: cannot read the session's commands: " + error);
            return kExitFailed;
        }
        if (next == SessionInput::Next::TooLong) {
            printer.err("zubo-client: a line of the session's input is over " +
                        std::to_string(SessionInput::kMaxLine) +
                        " bytes, which no command takes; stopped reading");
            return kExitUsage;
        }
        std::vector<std::string> words;
        const bool closed = SessionLine::split(text, &words);
        if (closed && words.empty()) {
            --number;
            continue;
        }
        const bool quit = closed && (words[0] == "quit" || words[0] == "exit");
        if (quit && words.size() == 1) break;
        if (!typed) printer.out("session> " + text);
        auto done = [&](int status) {
            last = status;
            if (ClientCommands* commands = host.loadedCommands()) commands->commandEnded();
            printer.out("[done " + std::to_string(number) + ": exit " + std::to_string(status) +
                        "]");
        };
        if (quit) {
            // As a shell's exit N: the session's status is N, one byte.
            std::optional<int> status = exitStatus(words);
            if (status) return *status;
            std::string given;
            for (size_t i = 1; i < words.size(); ++i) given += (i > 1 ? " " : "") + words[i];
            printer.err("zubo-client: " + words[0] +
                        " takes one exit status from 0 to 255 (or none: the last command's), not '" +
                        given + "'");
            done(kExitUsage);
            continue;
        }
        if (!closed) {
            printer.err("zubo-client: unclosed quote");
            done(kExitUsage);
            continue;
        }
        if (words[0] == "listen") {
            printer.err(
                    "zubo-client: listen runs until Ctrl-C, which would end the whole session; "
                    "in a session, set-callback prints the service's requests as they come, and "
                    "wait-death waits for a death notice");
            done(kExitUsage);
            continue;
        }
        CLI::App app{"A session command"};
        app.name("");
        app.require_subcommand(1, 1);
        CommandLine line;
        line.waitTimeout = waitTimeout;
        app.add_option("--wait-timeout", line.waitTimeout, "Seconds to wait for the service")
                ->check(seconds());
        addCommands(app, line, true);
        std::string problem;
        int status = parse(app, line, words, &problem);
        if (status == kExitUsage) usageJson(words, line, problem, printer);
        if (status < 0) status = dispatch(line, host, app);
        done(status);
    }
    return last;
}

// The client's version, the interface it speaks, and the library it loads: where the loader
// found it and its build ID. Exit 1 when the library cannot be loaded.
int showVersion(const std::string& libraryPath, tools::LinePrinter& printer) {
    printer.out(std::string("zubo-client ") + tools::kToolsVersion);
    printer.out(tools::interfaceVersionLine());
    // Never unloaded, as for any other subcommand (and held, so that it is no leak).
    static auto* library = new ClientLibrary;
    std::string error;
    if (!library->load(libraryPath, &error)) {
        printer.out("library: cannot load " + libraryPath + ": " + error);
        return kExitFailed;
    }
    printer.out("library: " + tools::loadedObjectText(library->entryAddress()));
    return kExitOk;
}

// SIGINT and SIGTERM end the process at once with 128 + the signal's number, whatever the main
// thread is doing: it may be blocked inside the library, in a read of stdin, or asleep.
void startSignalThread(tools::LinePrinter& printer) {
    // Blocked before any other thread exists, so that only this one takes them.
    sigset_t signals = tools::blockUnlessIgnored({SIGINT, SIGTERM});
    // The set is captured by value because this function returns while the thread runs on. The
    // printer is captured by reference and must therefore last as long as the process, as the
    // thread is detached and never joined.
    std::thread([signals, &printer] {
        int received = 0;
        // sigwait returns an error number, not -1, on failure; the loop tries again so that
        // received holds a real signal below.
        while (sigwait(&signals, &received) != 0) {
        }
        printer.err(std::string("zubo-client: ") +
                    (received == SIGINT ? "interrupted" : "stopped by SIGTERM"));
        // Not fflush(NULL): that would wait for stdin's lock, held by a blocked getline.
        std::fflush(stdout);
        std::fflush(stderr);
        // _exit runs no exit handlers or static destructors, which could pull objects from under
        // threads still running; hence the explicit flushes above. SIGINT is 2 and SIGTERM 15,
        // giving 130 and 143.
        _exit(128 + received);
    }).detach();
}

}  // namespace

int ClientApp::run(int argc, char** argv) {
    tools::LinePrinter& printer = tools::LinePrinter::instance();
    printer.start("zubo-client");
    CLI::App app{
            "zubo-client: a camera host that drives libzubo.lor.zubocameraprovider.client "
            "through its entry point.\nA host gets back only a reply's payload and descriptors; "
            "the provider's result and message do not reach it.\nExit status: 0 success, 1 the "
            "request did not get through, the service could not be reached or no registration "
            "is in force, 2 bad usage, 130 interrupted (Ctrl-C), 143 stopped by SIGTERM."};
    app.name("zubo-client");
    app.require_subcommand(1, 1);
    app.fallthrough();
    std::string libraryPath;
    tools::LogOptions log;
    CommandLine line;
    app.add_option("--library", libraryPath,
                   std::string("The client library to load (default: $") +
                           ClientLibrary::kPathVariable + ", else the build tree's, else " +
                           ClientLibrary::kFileName + ")")
            ->type_name("FILE")
            ->check(tools::nonEmpty("file name"));
    log.addTo(app, "the library's log lines");
    app.add_option("--wait-timeout", line.waitTimeout,
                   "Seconds to wait for the provider service to be published; 0 waits without "
                   "limit")
            ->capture_default_str()
            ->check(seconds());
    addCommands(app, line, false);
    // After --library, whose value is stored first.
    app.set_version_flag("--version", std::string(),
                         "Print the version of zubo-client, of the interface and of the library "
                         "it loads, and exit");

    std::vector<std::string> words(argv + 1, argv + argc);
    std::string problem;
    int status = parse(app, line, words, &problem);
    if (status == kShowVersion) {
        return showVersion(libraryPath.empty() ? ClientLibrary::defaultPath() : libraryPath,
                           printer);
    }
    if (status == kExitUsage) usageJson(words, line, problem, printer);
    if (status >= 0) return status;
    if (!log.install(ClientLibrary::kLogTag, &problem)) {
        usageJson(words, line, problem, printer);
        printer.err("zubo-client: " + problem);
        return kExitUsage;
    }

    if (libraryPath.empty()) libraryPath = ClientLibrary::defaultPath();
    signal(SIGPIPE, SIG_IGN);
    startSignalThread(printer);
    // The library starts no threads: service callbacks and death notices need the host's pool.
    ABinderProcess_setThreadPoolMaxThreadCount(4);
    ABinderProcess_startThreadPool();

    static ClientHost* host =
            new ClientHost(libraryPath, printer);  // binder threads use it until the end
    if (app.got_subcommand(line.sessionCommand)) {
        return runSession(*host, line.waitTimeout, printer);
    }
    return dispatch(line, *host, app);
}

}  // namespace zubo::client
