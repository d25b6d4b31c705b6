// Clock ticks: due retries and dead reckoning along the leg.
#include <algorithm>
#include <utility>

#include "engine/controller.h"

namespace vesk {

namespace {

// Dead reckoning by motion sensors.
constexpr double kSensorStepM = 5.0;
constexpr int kSensorSteps = 10000;
// The route turns where the vehicle did not: stop extrapolating beyond this gap.
constexpr double kHeadingToleranceDeg = 45.0;
// Dead reckoning by speed.
constexpr std::int64_t kSpeedStepMs = 100;
constexpr int kSpeedSteps = 3000;

bool within_ms(std::int64_t a, std::int64_t b, std::int64_t span) {
    return ms::sub(a, b) <= span && ms::sub(b, a) <= span;
}

// The first tunnel stretch holding segment `seg`.
const TunnelStretch* tunnel_at(const NavLeg& leg, std::size_t seg) {
    const std::uint64_t s = seg;
    for (const TunnelStretch& t : leg.tunnels)
        if (t.begin <= s && s < std::max(t.begin + 1, t.end)) return &t;
    return nullptr;
}

}  // namespace

std::vector<Event> NavController::tick(std::int64_t t) {
    return call([&] { return call_line::tick(t); }, [&](std::vector<Event>& events) {
        ticking = true;
        now = now ? std::max(*now, t) : t;
        time_out_request(events);
        schedule_retry();
        stamp_alternatives();
        send_retry(t, events);

        if ((nav_state == NavState::Guiding || nav_state == NavState::FreeDrive) && last_good &&
            ms::passed(t, last_good->time, options.lost_after_ms) && route && snapping &&
            stop_book.current_leg() < route->legs.size() && route->legs[stop_book.current_leg()].shape.size() >= 2)
            dead_reckon(t, events);

        periodic(events);
    });
}

void NavController::send_retry(std::int64_t t, std::vector<Event>& events) {
    if (!requests.retry_due(t)) return;
    const Retry& retry = requests.retry();
    const bool has_stop = stop_book.has_current();
    switch (retry.kind) {
        case RetryKind::Reroute: {
            if (!last || !has_stop || (nav_state != NavState::Guiding && nav_state != NavState::Rerouting)) return;
            const NavFix from = *last;
            off_route_run.rerouted(from.time);
            ask(RoutePurpose::reroute(retry.reason), request_from(from), now, events, stop_book.current_leg());
            requests.retry_sent();
            break;
        }
        case RetryKind::TrafficCheck:
            if (!last_progress || !last || !has_stop || nav_state != NavState::Guiding) return;
            ask(RoutePurpose::traffic_check(), request_from(*last), now, events, 0, last_progress->run_left_s);
            requests.retry_sent();
            break;
        case RetryKind::Match:
            if (nav_state != NavState::FreeDrive) return;
            if (ask_match(t, events)) requests.retry_sent();
            break;
    }
}

void NavController::dead_reckon(std::int64_t t, std::vector<Event>& events) {
    calm_watch.drop();
    const NavLeg& leg = route->legs[stop_book.current_leg()];
    DeadReckoning& dr = dead_reckoning;
    if (!(dr.active && dr.leg == stop_book.current_leg() && dr.generation == route_generation)) {
        dr.speed = geo::max_num(last_good->speed.value_or(0.0), 0.0);
        dr.position_m = snapper.reached_m;
        dr.start_m = snapper.reached_m;
        dr.done_until = last_good->time;
        dr.decay_from = last_good->time;
        dr.travelled_used = 0.0;
    }
    const double limit = std::min(dr.start_m + options.lost_max_m, leg.length());

    const MotionFilter& mf = motion_filter;
    const bool fresh = options.motion && mf.last_time && within_ms(*mf.last_time, t, kMotionFreshMs);
    // A plain value and flag rather than an optional: same meaning, and no false uninitialised warning at -O2.
    const bool use_heading = fresh && mf.gain_known() && mf.heading.has_value();
    const double heading = use_heading ? *mf.heading : 0.0;
    // The leg turns away from where the sensors say the vehicle is heading.
    auto turns_away = [&leg](double position, double toward) {
        return geo::heading_gap(leg.place_at(position).bearing, toward) > kHeadingToleranceDeg;
    };

    double speed = 0.0;
    if (fresh && mf.distance_known()) {
        double left = geo::max_num(mf.travelled - dr.travelled_used, 0.0);
        for (int i = 0; i < kSensorSteps && left > 0.0 && dr.position_m < limit; ++i) {
            const double step = std::min(kSensorStepM, left);
            const double next = std::min(dr.position_m + step, limit);
            if (use_heading && turns_away(next, heading)) break;
            dr.position_m = next;
            left -= step;
        }
        speed = *mf.speed;
        dr.travelled_used = mf.travelled;
    } else {
        const double decay = static_cast<double>(options.lost_decay_ms < 2 ? 1 : options.lost_decay_ms);
        for (int i = 0; i < kSpeedSteps && dr.done_until < t; ++i) {
            const std::int64_t dt = std::min(ms::sub(t, dr.done_until), kSpeedStepMs);
            const double dt_f = static_cast<double>(dt);
            double next;
            if (const TunnelStretch* tunnel = tunnel_at(leg, leg.place_at(dr.position_m).seg)) {
                // No reception in a tunnel is expected: the speed holds until its end.
                speed = dr.speed;
                next = std::min(dr.position_m + dt_f * dr.speed / 1000.0, limit);
                // A stretch of one point ([5,5]) covers its segment: it ends at the segment's end.
                const std::uint64_t end = std::max(tunnel->begin + 1, tunnel->end);
                const auto last = static_cast<std::uint64_t>(leg.cum.size()) - 1;
                const double end_m = leg.cum.empty() ? 0.0 : leg.cum[static_cast<std::size_t>(std::min(end, last))];
                if (next >= end_m) {
                    next = end_m;
                    dr.decay_from = ms::add(dr.done_until, dt);
                }
            } else {
                const double elapsed = static_cast<double>(ms::add(ms::sub(dr.done_until, dr.decay_from), dt / 2));
                speed = geo::max_num(1.0 - elapsed / decay, 0.0) * dr.speed;
                next = std::min(dr.position_m + dt_f * speed / 1000.0, limit);
            }
            if (use_heading && next > dr.position_m && turns_away(next, heading)) next = dr.position_m;
            dr.position_m = std::max(next, dr.position_m);
            dr.done_until = ms::add(dr.done_until, dt);
        }
    }

    const LegPlace place = leg.place_at(dr.position_m);
    const Snapped at{place.seg, dr.position_m, place.point, place.bearing, 0.0, false};
    NavProgress p;
    if (nav_state == NavState::FreeDrive) {
        p = progress::road_progress(leg, at);
    } else {
        p = progress::progress_of(*route, stop_book.current_leg(), at, std::move(spare_stop_etas));
        p.stop_states = std::move(spare_stop_states);
        estimate(p);
    }
    p.estimated = true;

    dr.active = true;
    dr.leg = stop_book.current_leg();
    dr.generation = route_generation;
    dr.done_until = t;

    keep_progress(p);
    events.push_back(ProgressEvent{std::move(p)});

    if (nav_state == NavState::Guiding && !serving()) {
        const NavProgress& progress = *last_progress;
        for (Announcement& a : voice.next(options, *route, progress, speed))
            events.push_back(AnnouncementEvent{std::move(a)});
        approach(events, progress.leg_left_m);
    }
}

}  // namespace vesk
