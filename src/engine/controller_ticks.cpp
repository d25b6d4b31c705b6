// Clock ticks: due retries and the progress dead reckoning estimates along the leg.
#include <algorithm>
#include <utility>

#include "engine/controller.h"

namespace vesk {

// Runs one clock tick in this order: clock, request time-outs and retries, then dead reckoning
// once fixes have stopped coming, then the periodic work.
std::vector<Event> NavController::tick(std::int64_t t) {
    return call([&] { return call_line::tick(t); }, [&](std::vector<Event>& events) {
        ticking = true;
        // The clock never goes back: with now at 5000, a tick at 4000 leaves it at 5000. The first
        // tick sets it.
        now = now ? std::max(*now, t) : t;
        time_out_request(events);
        schedule_retry();
        stamp_alternatives();
        send_retry(t, events);

        const NavLeg* leg = snapped_leg();
        // Estimates only while guiding or in free drive, once the last good fix is older than
        // lost_after_ms, and only on a snapped leg with at least two shape points.
        if ((nav_state == NavState::Guiding || nav_state == NavState::FreeDrive) && last_good &&
            ms::passed(t, last_good->time, options.lost_after_ms) && leg && leg->shape.size() >= 2)
            dead_reckon(t, *leg, events);

        periodic(events);
    });
}

void NavController::send_retry(std::int64_t t, std::vector<Event>& events) {
    // retry_sent is called only after a request was actually asked. A failed condition below
    // returns without it.
    if (!requests.retry_due(t)) return;
    const Retry& retry = requests.retry();
    const bool has_stop = stop_book.has_current();
    switch (retry.kind) {
        case RetryKind::Reroute: {
            if (!last || !has_stop || (nav_state != NavState::Guiding && nav_state != NavState::Rerouting)) return;
            const NavFix from = *last;
            // The reroute gap is timed from the last fix's time, not from the tick's.
            off_route_run.rerouted(from.time);
            ask(RoutePurpose::reroute(retry.reason), request_from(from), now, events, stop_book.current_leg());
            requests.retry_sent();
            break;
        }
        case RetryKind::TrafficCheck:
            if (!in_use.last_progress || !last || !has_stop || nav_state != NavState::Guiding) return;
            // The traffic check passes leg 0 and the run seconds left from the last progress kept.
            ask(RoutePurpose::traffic_check(), request_from(*last), now, events, 0, in_use.last_progress->run_left_s);
            requests.retry_sent();
            break;
        case RetryKind::Match:
            if (nav_state != NavState::FreeDrive) return;
            if (ask_match(t, events)) requests.retry_sent();
            break;
    }
}

const NavLeg* NavController::snapped_leg() const {
    // Null without a route, with snapping off, or when the current leg index lies past the route's
    // legs.
    if (!in_use.route || !in_use.snapping || stop_book.current_leg() >= in_use.route->legs.size()) return nullptr;
    return &in_use.route->legs[stop_book.current_leg()];
}

void NavController::dead_reckon(std::int64_t t, const NavLeg& leg, std::vector<Event>& events) {
    // Calm mode is dropped while the position is only estimated.
    calm_watch.drop();
    const ReckoningStart start{last_good->time, last_good->speed, in_use.snapper.reached_m};
    const Reckoned reckoned = dead_reckoning.advance(t, leg, leg_in_use(), start, motion_filter, options);
    NavProgress p;
    if (nav_state == NavState::FreeDrive) {
        p = progress::road_progress(leg, reckoned.at);
    } else {
        p = progress::progress_of(*in_use.route, stop_book.current_leg(), reckoned.at, std::move(spare_stop_etas));
        p.stop_states = std::move(spare_stop_states);
        fill_stop_states(p);
    }
    p.estimated = true;

    // Kept before the event takes the progress by move.
    keep_progress(p);
    events.push_back(ProgressEvent{std::move(p)});

    if (nav_state == NavState::Guiding && !serving()) {
        const NavProgress& progress = *in_use.last_progress;
        // Announcements are timed by the reckoned speed, and made only while guiding and serving()
        // is false.
        for (Announcement& a : voice.next(options, *in_use.route, progress, reckoned.speed))
            events.push_back(AnnouncementEvent{std::move(a)});
        approach(events, progress.leg_left_m);
    }
}

}  // namespace vesk
