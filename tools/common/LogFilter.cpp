/*
 * Turns filter text into a default priority and a map of per-tag thresholds, then answers from
 * these whether a line is shown. apply() parses a whole text into locals and commits only once
 * every word has proved good, so a bad word leaves the earlier filters standing. Successive calls
 * layer on top of each other.
 */
#include "LogFilter.h"

#include <android/log.h>

#include <cctype>
#include <cstdlib>
#include <sstream>

namespace zubo::tools {
namespace {

int priorityOf(char letter) {
    switch (std::toupper(static_cast<unsigned char>(letter))) {
        case 'V':
            return ANDROID_LOG_VERBOSE;
        case 'D':
            return ANDROID_LOG_DEBUG;
        case 'I':
            return ANDROID_LOG_INFO;
        case 'W':
            return ANDROID_LOG_WARN;
        case 'E':
            return ANDROID_LOG_ERROR;
        case 'F':
            return ANDROID_LOG_FATAL;
        case 'S':
            return ANDROID_LOG_SILENT;
        default:
            return -1;
    }
}

}  // namespace

LogFilter::LogFilter(int fallback) : fallback(fallback) {
}

bool LogFilter::apply(const std::string& filters, std::string* error) {
    std::map<std::string, int> named;
    int every = -1;
    std::string spaced = filters;
    for (char& c : spaced) {
        if (c == ',') c = ' ';
    }
    std::istringstream words(spaced);
    for (std::string word; words >> word;) {
        // The last colon splits the word, so a tag may itself hold colons: "a:b:W" is tag "a:b" at
        // W.
        size_t colon = word.rfind(':');
        if (colon == 0) {
            *error = "'" + word + "' names no tag (TAG:PRIORITY, or TAG alone for TAG:V)";
            return false;
        }
        int priority = ANDROID_LOG_VERBOSE;
        if (colon != std::string::npos) {
            std::string letter = word.substr(colon + 1);
            // Exactly one letter is accepted; "TAG:" and "TAG:WARN" both end as -1 and are
            // refused.
            priority = letter.size() == 1 ? priorityOf(letter[0]) : -1;
        }
        if (priority < 0) {
            *error = "'" + word + "': the priority is one of V D I W E F S";
            return false;
        }
        std::string tag = word.substr(0, colon);
        if (tag == "*") {
            every = priority;
        } else {
            named[tag] = priority;
        }
    }
    // "*" stands for every tag these filters do not name, including those an earlier one did.
    if (every >= 0) {
        // Clearing comes before the named tags go in, so "*" may stand anywhere in the text. With
        // A at D, applying "B:W *:S" silences A and keeps B at W.
        fallback = every;
        byTag.clear();
    }
    for (const auto& entry : named) byTag[entry.first] = entry.second;
    return true;
}

bool LogFilter::applyEnvironment(std::string* error) {
    const char* filters = std::getenv("ANDROID_LOG_TAGS");
    if (filters == nullptr || apply(filters, error)) return true;
    *error = "ANDROID_LOG_TAGS: " + *error;
    return false;
}

bool LogFilter::shows(const char* tag, int priority) const {
    auto it = byTag.find(tag != nullptr ? tag : "");
    int from = it != byTag.end() ? it->second : fallback;
    // The second test keeps a silent tag quiet even for a line logged at ANDROID_LOG_SILENT
    // itself, which would pass the first.
    return priority >= from && from != ANDROID_LOG_SILENT;
}

int LogFilter::lowestShown() const {
    int lowest = fallback;
    // ANDROID_LOG_SILENT is the highest value, so silenced tags never lower the result.
    for (const auto& entry : byTag) lowest = entry.second < lowest ? entry.second : lowest;
    return lowest;
}

}  // namespace zubo::tools
