/*
 * Samples sit in nested ordered maps, from key to round to value, so reads come out in round order
 * and two variants can be matched by round.
 */
#include "RoundSamples.h"

#include <algorithm>
#include <cmath>

namespace zubo::bench {

void RoundSamples::add(const std::string& key, int round, double value) {
    // A second value for the same key and round replaces the first.
    byKey[key][round] = value;
}

std::vector<double> RoundSamples::values(const std::string& key) const {
    std::vector<double> result;
    auto it = byKey.find(key);
    if (it == byKey.end()) return result;
    for (const auto& [round, value] : it->second) result.push_back(value);
    return result;
}

std::vector<std::pair<double, double>> RoundSamples::paired(const std::string& a,
                                                            const std::string& b) const {
    std::vector<std::pair<double, double>> result;
    auto first = byKey.find(a);
    auto second = byKey.find(b);
    if (first == byKey.end() || second == byKey.end()) return result;
    for (const auto& [round, value] : first->second) {
        // A round that only one variant has is dropped, so the result can be shorter than either
        // variant's values().
        auto other = second->second.find(round);
        if (other != second->second.end()) result.emplace_back(value, other->second);
    }
    return result;
}

double RoundSamples::percentile(std::vector<double> values, double q) {
    if (values.empty()) return std::nan("");
    std::sort(values.begin(), values.end());
    // For 10, 20, 30, 40 and q = 0.9 the position is 2.7, which gives 30 + 10 * 0.7 = 37.
    double position = q * static_cast<double>(values.size() - 1);
    size_t below = static_cast<size_t>(std::floor(position));
    // At q = 1 below is already the last index, so above has to stop there too.
    size_t above = std::min(below + 1, values.size() - 1);
    double fraction = position - static_cast<double>(below);
    return values[below] + (values[above] - values[below]) * fraction;
}

}  // namespace zubo::bench
