// Files Google Benchmark's report of each variant in a round as one sample: the seconds one call
// took as a host thread saw it (real time, or the time the benchmark measured itself), under
// the key "<name>@<threads>".
#pragma once

#include <benchmark/benchmark.h>

#include <set>
#include <string>
#include <vector>

#include "RoundSamples.h"

namespace zubo::bench {

class RoundReporter : public benchmark::BenchmarkReporter {
  public:
    explicit RoundReporter(RoundSamples* samples) : samples(samples) {
    }

    static std::string key(const std::string& name, int threads);

    // The samples that follow belong to round `round`.
    void startRound(int round);

    // Variants that reported an error in some round.
    const std::set<std::string>& failures() const {
        return failed;
    }

    bool ReportContext(const Context& context) override;
    void ReportRuns(const std::vector<Run>& runs) override;

  private:
    RoundSamples* samples;
    int round = 0;
    std::set<std::string> failed;
};

}  // namespace zubo::bench
