// The log options both tools take, the same way (header only: the tools link CLI11, the common
// library does not): -v FORMAT as logcat's -v (brief, time, threadtime, color, ...), --verbose
// (given twice: every tag), --log FILTERS as ANDROID_LOG_TAGS.
#pragma once

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

#include "LogRelay.h"

namespace zubo::tools {

struct LogOptions {
    std::vector<std::string> formats;
    int verbosity = 0;
    std::string filters;

    // `shows` is what one --verbose shows: "the library's log lines".
    void addTo(CLI::App& app, const std::string& shows) {
        // One word per -v, so that "-v brief submit x" leaves the subcommand alone.
        app.add_option("-v,--format", formats, LogRelay::formatHelp())
                ->type_name("FORMAT")
                ->allow_extra_args(false);
        app.add_flag("--verbose", verbosity, "Show " + shows + LogRelay::kVerboseHelp);
        app.add_option("--log", filters, LogRelay::kOptionHelp)->type_name("FILTERS");
    }

    // `tag` is the one --verbose shows. False with the reason in *error on a bad filter or format.
    bool install(const std::string& tag, std::string* error) const {
        return LogRelay::installFromCommandLine(LogRelay::verboseFilters(verbosity, tag), filters,
                                                formats, error);
    }
};

}  // namespace zubo::tools
