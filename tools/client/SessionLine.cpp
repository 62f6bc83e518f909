/*
 * Walks the line once, with quote holding the open quote character (0 for none) and inWord telling
 * whether a word has begun. Adjacent pieces join, so a"b c"d is the single word ab cd.
 */
#include "SessionLine.h"

namespace zubo::client {

bool SessionLine::split(const std::string& line, std::vector<std::string>* words) {
    words->clear();
    std::string word;
    bool inWord = false;
    char quote = 0;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        const bool last = i + 1 == line.size();
        if (quote == '\'') {
            if (c == '\'') {
                quote = 0;
            } else {
                word += c;
            }
        } else if (quote == '"') {
            if (c == '"') {
                quote = 0;
            } else if (c == '\\' && !last && (line[i + 1] == '"' || line[i + 1] == '\\')) {
                word += line[++i];
            } else {
                word += c;
            }
        } else if (c == '\'' || c == '"') {
            quote = c;
            // Set by the quote itself, so that '' gives an empty word instead of none.
            inWord = true;
        } else if (c == '\\' && !last) {
            // Not reached for a backslash that ends the line; that one is kept as itself.
            word += line[++i];
            inWord = true;
        } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            if (inWord) words->push_back(word);
            word.clear();
            inWord = false;
        } else if (c == '#' && !inWord) {
            // Inside a word, as in a#b, the # is an ordinary character and does not get here.
            break;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (quote != 0) {
        words->clear();
        return false;
    }
    if (inWord) words->push_back(word);
    return true;
}

}  // namespace zubo::client
