// The benchmark's figures: one sample per variant and round.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace zubo::bench {

class RoundSamples {
  public:
    void add(const std::string& key, int round, double value);

    // The variant's samples in round order (empty if it never ran).
    std::vector<double> values(const std::string& key) const;

    // Pairs of (a, b) samples taken in the same round, in round order.
    std::vector<std::pair<double, double>> paired(const std::string& a, const std::string& b) const;

    // Percentile q (0 to 1) of values, linear between the nearest two; NaN if values is empty.
    static double percentile(std::vector<double> values, double q);

  private:
    std::map<std::string, std::map<int, double>> byKey;
};

}  // namespace zubo::bench
