/*
 * Keeps speed samples in a queue, each tagged with the odometer reading when it was taken. moved
 * advances the odometer and moves samples that are 500 m behind into ready. sample appends at most
 * one accurate fix per 5 s. hand_out and finish drain ready, and finish and clear drop whatever is
 * still held.
 */
#include "core/probes.h"

#include <limits>
#include <utility>

#include "core/time.h"

namespace vesk {

void Probes::moved(const LngLat& p) {
    // The first fix only sets the position, so the odometer counts from it; fixes 120 m and then
    // 300 m apart bring it to 420.
    if (position) odometer += geo::great_circle_m(*position, p);
    position = p;
    // Held samples are in odometer order, so the loop stops at the first one not yet due; a sample
    // taken at 700 is released at 1200.
    while (!held.empty() && odometer >= held.front().odometer + release_m) {
        // Samples taken before the first 500 m were driven are never released.
        if (held.front().odometer >= release_m) ready.push_back(std::move(held.front().sample));
        // Samples from the protected start are popped here too, so they never come back.
        held.pop_front();
    }
}

void Probes::sample(std::int64_t time, std::optional<double> accuracy, std::optional<double> speed,
                    std::optional<double> course, const LngLat& snapped) {
    // An absent accuracy is rejected, and the negated test also rejects a NaN accuracy.
    if (!accuracy || !(*accuracy <= accuracy_limit_m)) return;
    // The interval counts from the last sample taken, not the last one offered.
    if (sampled_at && ms::sub(time, *sampled_at) < sample_interval_ms) return;
    sampled_at = time;
    held.push_back(HeldProbe{ProbeSample{speed, course, time, snapped.lat, snapped.lng}, odometer});
}

std::vector<ProbeSample> Probes::finish() {
    std::vector<ProbeSample> out = std::move(ready);
    clear();
    return out;
}

void Probes::clear() {
    position.reset();
    sampled_at.reset();
    flushed_at.reset();
    held.clear();
    ready.clear();
    odometer = 0.0;
}

std::vector<ProbeSample> Probes::hand_out(std::int64_t now) {
    if (!flushed_at) flushed_at = now;
    // The first call only starts the clock, so nothing is handed out until 60 s after it.
    if (ms::sub(now, *flushed_at) < hand_out_ms) return {};
    flushed_at = now;
    std::vector<ProbeSample> out = std::move(ready);
    // The vector is cleared after the move so that it is certainly empty again.
    ready.clear();
    return out;
}

}  // namespace vesk
