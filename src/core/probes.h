// Speed probes: accurate fixes on the road, sampled at most every 5 s and
// released only after 500 m more driving, so that neither the first nor the
// last 500 m of a drive are ever handed out.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "core/geo.h"

namespace vesk {

// One released sample: where on the road, how fast and in which direction.
struct ProbeSample {
    std::optional<double> speed;   // metres per second
    std::optional<double> course;  // degrees
    std::int64_t time = 0;         // milliseconds
    double lat = 0.0;              // snapped position
    double lng = 0.0;

    bool operator==(const ProbeSample&) const = default;
};

// A sample waiting for the vehicle to drive on, with the odometer reading when it was taken.
struct HeldProbe {
    ProbeSample sample;
    double odometer = 0.0;
};

struct Probes {
    static constexpr double accuracy_limit_m = 30.0;
    static constexpr std::int64_t sample_interval_ms = 5000;
    // Distance driven before a sample is released; also the protected start.
    static constexpr double release_m = 500.0;
    static constexpr std::int64_t hand_out_ms = 60000;

    std::optional<LngLat> position;         // last raw fix position (odometer)
    std::optional<std::int64_t> sampled_at;  // time of the last sample taken
    std::optional<std::int64_t> flushed_at;  // time of the last periodic hand-out
    std::deque<HeldProbe> held;              // oldest first
    std::vector<ProbeSample> ready;          // released, waiting for the next hand-out
    double odometer = 0.0;                   // metres between the good fixes since the last clear

    // The raw position of a good fix: advances the odometer and releases
    // the samples that are 500 m behind.
    void moved(const LngLat& p);
    // Offers a sample from a fix placed on the road at `snapped`.
    void sample(std::int64_t time, std::optional<double> accuracy, std::optional<double> speed,
                std::optional<double> course, const LngLat& snapped);

    // Empties everything (held samples are discarded) and returns what was ready,
    // in release order. The caller hands the list out when sharing is on.
    std::vector<ProbeSample> finish();
    // Empties everything without handing anything out.
    void clear();
    // The periodic hand-out while sharing is on: starts the hand-out clock at
    // `now` when unset; once 60 s have passed since it, restarts it and returns
    // the ready samples (empty when none are waiting or none is due).
    std::vector<ProbeSample> hand_out(std::int64_t now);
};

}  // namespace vesk
