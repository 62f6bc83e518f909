// The tables binder_bench ends with: every variant's p10 / p50 / p90 over the rounds, its ratio
// to its baseline, and the target the transport work aims for beside it.
#pragma once

#include <cstdio>

#include "RoundSamples.h"

namespace zubo::bench {

void printSummary(FILE* out, const RoundSamples& samples);

}  // namespace zubo::bench
