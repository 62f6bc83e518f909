/*
 * Prints the collected samples as Markdown tables, driven by a fixed list of tables and rows.
 * printSummary walks that list, skips a table without samples and passes the rows of the others to
 * printRow. That looks samples up under the key RoundReporter filed them by, converts them to the
 * table's unit and only then takes percentiles, ratios and the verdict on the goal. The list is
 * constant and the samples are only read.
 */
#include "Summary.h"

#include <cmath>
#include <string>
#include <vector>

#include "RoundReporter.h"

namespace zubo::bench {

namespace {

// With micros a smaller figure is better, with perSecond a larger one, so the unit also decides
// which way a ratio goal has to point.
enum class Unit { micros, perSecond };

// The ratio goals need samples of a baseline. The percentile goals compare the row's own figure
// with a fixed limit and work without one.
enum class Goal { none, ratioAtMost, ratioAtLeast, p50Below, p90Below };

// name and threads together form the sample key, so they have to match a registered benchmark and
// one of its thread counts. A mismatch raises no error: the row is just not printed.
struct Row {
    const char* label;
    const char* name;
    int threads;
    const char* baseline;  // name of the variant the ratio is taken against, or nullptr
    // Not read when baseline is nullptr; such rows carry 0.
    int baselineThreads;
    Goal goal;
    double goalValue;  // a ratio, or microseconds
};

struct Table {
    const char* title;
    Unit unit;
    std::vector<Row> rows;
};

// Built on the first call and then reused. Tables and rows print in the order given here.
const std::vector<Table>& tables() {
    static const std::vector<Table> all = {
            {"Stand-in against a raw Unix socket, µs per round trip",
             Unit::micros,
             {
                     {"raw, empty", "raw/empty", 1, nullptr, 0, Goal::none, 0},
                     {"stand-in, empty", "binder/empty", 1, "raw/empty", 1, Goal::ratioAtMost, 1.5},
                     {"raw, 64 KiB", "raw/64KiB", 1, nullptr, 0, Goal::none, 0},
                     {"stand-in, 64 KiB", "binder/64KiB", 1, "raw/64KiB", 1, Goal::ratioAtMost, 1.3},
             }},
            {"Library entry point against a direct proxy call, µs per call on each host thread",
             Unit::micros,
             {
                     {"direct, 64 B, 1 thread", "direct/64B", 1, nullptr, 0, Goal::none, 0},
                     {"library, 64 B, 1 thread", "library/64B", 1, "direct/64B", 1,
                      Goal::ratioAtMost, 1.03},
                     {"direct, 64 KiB, 1 thread", "direct/64KiB", 1, nullptr, 0, Goal::none, 0},
                     {"library, 64 KiB, 1 thread", "library/64KiB", 1, "direct/64KiB", 1,
                      Goal::ratioAtMost, 1.03},
                     {"direct, 64 B, 8 threads", "direct/64B", 8, nullptr, 0, Goal::none, 0},
                     {"library, 64 B, 8 threads", "library/64B", 8, "direct/64B", 8,
                      Goal::ratioAtMost, 1.03},
                     {"direct, 64 KiB, 8 threads", "direct/64KiB", 8, nullptr, 0, Goal::none, 0},
                     {"library, 64 KiB, 8 threads", "library/64KiB", 8, "direct/64KiB", 8,
                      Goal::ratioAtMost, 1.03},
             }},
            {"Latencies across processes, µs",
             Unit::micros,
             {
                     {"death notice, from kill(SIGKILL) to the recipient running", "death/sigkill",
                      1, nullptr, 0, Goal::p50Below, 500},
                     {"lookup wake, from addService returning to waitForService returning",
                      "lookup/wake", 1, nullptr, 0, Goal::p90Below, 2000},
             }},
            {"Throughput of empty round trips, all host threads together, per second",
             Unit::perSecond,
             {
                     {"stand-in, 1 thread", "binder/empty", 1, nullptr, 0, Goal::none, 0},
                     {"stand-in, 2 threads", "binder/empty", 2, "binder/empty", 1, Goal::none, 0},
                     {"stand-in, 4 threads", "binder/empty", 4, "binder/empty", 1, Goal::none, 0},
                     {"stand-in, 8 threads", "binder/empty", 8, "binder/empty", 1,
                      Goal::ratioAtLeast, 4},
                     {"stand-in, 16 threads", "binder/empty", 16, "binder/empty", 1, Goal::none, 0},
                     {"raw, 1 thread", "raw/empty", 1, nullptr, 0, Goal::none, 0},
                     {"raw, 2 threads", "raw/empty", 2, "raw/empty", 1, Goal::none, 0},
                     {"raw, 4 threads", "raw/empty", 4, "raw/empty", 1, Goal::none, 0},
                     {"raw, 8 threads", "raw/empty", 8, "raw/empty", 1, Goal::none, 0},
                     {"raw, 16 threads", "raw/empty", 16, "raw/empty", 1, Goal::none, 0},
             }},
    };
    return all;
}

// A sample is the seconds of one call on one thread; a table shows it in its own unit.
double shown(Unit unit, double seconds, int threads) {
    // The threads run side by side, so their rates add up: at 20 µs per call, 8 threads make 8 /
    // 0.00002 = 400,000 calls per second.
    return unit == Unit::micros ? seconds * 1e6 : threads / seconds;
}

std::string number(Unit unit, double value) {
    char text[32];
    snprintf(text, sizeof(text), unit == Unit::micros ? "%.1f" : "%.0f", value);
    return text;
}

std::string ratioText(double ratio) {
    char text[32];
    snprintf(text, sizeof(text), "%.2fx", ratio);
    return text;
}

// The percentile texts have µs built in, so those goals belong in tables whose unit is micros.
std::string goalText(Goal goal, double value) {
    char text[48];
    switch (goal) {
        case Goal::none:
            return "";
        case Goal::ratioAtMost:
            snprintf(text, sizeof(text), "at most %.2fx", value);
            break;
        case Goal::ratioAtLeast:
            snprintf(text, sizeof(text), "at least %.2fx", value);
            break;
        case Goal::p50Below:
            snprintf(text, sizeof(text), "p50 under %.0f µs", value);
            break;
        case Goal::p90Below:
            snprintf(text, sizeof(text), "p90 under %.0f µs", value);
            break;
    }
    return text;
}

// Ratio limits are inclusive and percentile limits are strict: a p50 of exactly 500 misses a goal
// of 500. A NaN ratio compares false and so misses either ratio goal.
bool goalMet(Goal goal, double value, double ratio, double p50, double p90) {
    switch (goal) {
        case Goal::none:
            return true;
        case Goal::ratioAtMost:
            return ratio <= value;
        case Goal::ratioAtLeast:
            return ratio >= value;
        case Goal::p50Below:
            return p50 < value;
        case Goal::p90Below:
            return p90 < value;
    }
    return false;
}

// Converts sample by sample, ahead of any percentile. A rate falls as the time rises, so in a
// perSecond table p10 comes from the slow rounds and p90 from the fast ones.
std::vector<double> shownValues(const RoundSamples& samples, Unit unit, const char* name,
                                int threads) {
    std::vector<double> values = samples.values(RoundReporter::key(name, threads));
    for (double& value : values) value = shown(unit, value, threads);
    return values;
}

void printRow(FILE* out, const RoundSamples& samples, Unit unit, const Row& row) {
    std::vector<double> values = shownValues(samples, unit, row.name, row.threads);
    // A variant that was not run, or failed in each round, gets no row at all.
    if (values.empty()) return;
    double p10 = RoundSamples::percentile(values, 0.1);
    double p50 = RoundSamples::percentile(values, 0.5);
    double p90 = RoundSamples::percentile(values, 0.9);
    std::string ratio, spread, met;
    if (row.baseline != nullptr) {
        std::vector<double> base = shownValues(samples, unit, row.baseline, row.baselineThreads);
        // Without baseline samples the ratio, spread and verdict cells stay blank, though the
        // target is still printed.
        if (!base.empty()) {
            // This is the ratio of the two medians over all rounds, and the verdict uses it
            // unrounded: 1.504 prints as 1.50x yet misses a goal of at most 1.5.
            double r = p50 / RoundSamples::percentile(base, 0.5);
            ratio = ratioText(r);
            std::vector<double> perRound;
            for (const auto& [a, b] :
                 samples.paired(RoundReporter::key(row.name, row.threads),
                                RoundReporter::key(row.baseline, row.baselineThreads))) {
                // paired() returns plain seconds, so each side is converted with its own thread
                // count. With 25 µs on 8 threads against 20 µs on 1, the rates are 320,000 and
                // 50,000, a ratio of 6.4.
                perRound.push_back(shown(unit, a, row.threads) /
                                   shown(unit, b, row.baselineThreads));
            }
            // If the two variants share no round, only the spread is blank; the ratio and verdict
            // don't depend on pairing.
            if (!perRound.empty()) {
                spread = ratioText(RoundSamples::percentile(perRound, 0.1)) + " – " +
                         ratioText(RoundSamples::percentile(perRound, 0.9));
            }
            // goalMet returns true for Goal::none, so this check keeps a row without a target from
            // showing "yes".
            if (row.goal != Goal::none)
                met = goalMet(row.goal, row.goalValue, r, p50, p90) ? "yes" : "no";
        }
    } else if (row.goal != Goal::none) {
        // There is no ratio here, so NAN stands in for it; the percentile goals don't look at it.
        met = goalMet(row.goal, row.goalValue, NAN, p50, p90) ? "yes" : "no";
    }
    fprintf(out, "| %s | %s | %s | %s | %s | %s | %s | %s |\n", row.label,
            number(unit, p10).c_str(), number(unit, p50).c_str(), number(unit, p90).c_str(),
            ratio.c_str(), spread.c_str(), goalText(row.goal, row.goalValue).c_str(), met.c_str());
}

}  // namespace

void printSummary(FILE* out, const RoundSamples& samples) {
    for (const Table& table : tables()) {
        bool any = false;
        for (const Row& row : table.rows) {
            // One row with samples is enough to print the table; printRow then leaves out the
            // empty rows.
            any = any || !samples.values(RoundReporter::key(row.name, row.threads)).empty();
        }
        if (!any) continue;
        fprintf(out, "\n%s\n\n", table.title);
        fprintf(out,
                "| variant | p10 | p50 | p90 | ratio | ratio per round, p10 – p90 | target "
                "| met |\n");
        // The columns here and in the heading have to stay in step with the cells printRow writes.
        fprintf(out, "| --- | ---: | ---: | ---: | ---: | ---: | --- | --- |\n");
        for (const Row& row : table.rows) printRow(out, samples, table.unit, row);
    }
}

}  // namespace zubo::bench
