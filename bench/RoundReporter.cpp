#include "RoundReporter.h"

#include <cstdio>

namespace zubo::bench {

std::string RoundReporter::key(const std::string& name, int threads) {
    return name + "@" + std::to_string(threads);
}

void RoundReporter::startRound(int next) {
    round = next;
}

bool RoundReporter::ReportContext(const Context&) {
    return true;
}

void RoundReporter::ReportRuns(const std::vector<Run>& runs) {
    for (const Run& run : runs) {
        if (run.run_type != Run::RT_Iteration) continue;
        std::string variant = key(run.run_name.function_name, static_cast<int>(run.threads));
        if (run.error_occurred) {
            if (failed.insert(variant).second) {
                fprintf(stderr, "binder_bench: %s failed in round %d: %s\n", variant.c_str(),
                        round + 1, run.error_message.c_str());
            }
            continue;
        }
        if (run.iterations <= 0) continue;
        // real_accumulated_time is the mean over the threads and iterations counts all of
        // theirs, so this is the time of one call on one thread.
        double perCall = run.real_accumulated_time * static_cast<double>(run.threads) /
                         static_cast<double>(run.iterations);
        samples->add(variant, round, perCall);
    }
}

}  // namespace zubo::bench
