// Ours and the other side measured by turns, the side that goes first
// alternating; the figures are medians, and the ratio is the median of the
// per-pair ratios (other time over ours), so a machine that slows down for a
// while slows both alike.
#pragma once

#include "compare/common.h"

namespace {

using namespace vesk::bench;

// `ours()` and `theirs()` each run their side and return its time per call in
// nanoseconds; `calls` is how many calls one turn makes.
template <class Ours, class Theirs>
void by_turns(benchmark::State& state, Ours&& ours, Theirs&& theirs, double calls) {
    std::vector<double> a, b, ratio;
    bool flip = false;
    for (auto _ : state) {
        double ta, tb;
        if (flip) {
            tb = theirs();
            ta = ours();
        } else {
            ta = ours();
            tb = theirs();
        }
        flip = !flip;
        a.push_back(ta);
        b.push_back(tb);
        ratio.push_back(tb / ta);
        state.SetIterationTime((ta + tb) * calls * 1e-9);
    }
    state.counters["ours_ns"] = median_of(a);
    state.counters["theirs_ns"] = median_of(b);
    state.counters["ratio"] = median_of(ratio);
}

}  // namespace
