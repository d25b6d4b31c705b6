// The fix loop: one position fix drives snapping, progress, speeding,
// the off-route decision, announcements, arrival, calm mode and traffic checks.
#include <algorithm>
#include <utility>

#include "engine/controller.h"

namespace vesk {

namespace {

// Degrees between the motion heading and the snapped road bearing above which the vehicle counts
// as turning away, which shortens the off-route run.
constexpr double kTurnAwayDeg = 30.0;
// Given with options.calm_speed to calm_watch.threshold to get the speed that calm mode compares
// against.
constexpr double kCalmHysteresis = 2.0;
// Good fixes in a row on the route in use that end a reroute asked for leaving it.
constexpr std::uint32_t kComeBackFixes = 3;

}  // namespace

bool NavController::good_fix(const NavFix& fix) const {
    // A NaN accuracy compares false: not good.
    return !fix.accuracy || *fix.accuracy <= options.lost_accuracy_m;
}

// Requests are held back only while offline, ticking, and with a retry pending at the same time.
bool NavController::may_request() const { return requests.online() || !ticking || !requests.retry().pending(); }

// The progress is stamped with the route generation it was computed on.
void NavController::keep_progress(const NavProgress& p) {
    in_use.last_progress = p;
    in_use.progress_generation = in_use.generation;
}

// One state per remaining stop from the current leg on, capped by the number of ETAs. Example: 5
// stops, current leg 2, 4 ETAs gives from 2 and count min(3, 4) = 3; the min on from keeps the
// subtraction from wrapping when the leg is past the last stop.
void NavController::fill_stop_states(NavProgress& p) const {
    const std::size_t from = std::min(stop_book.current_leg(), stop_book.stops().size());
    const std::size_t count = std::min(stop_book.stops().size() - from, p.stop_etas_s.size());
    // Entries already there are overwritten, so that reused room (ids included) is not allocated again.
    p.stop_states.resize(count);
    for (std::size_t k = 0; k < count; ++k) {
        p.stop_states[k].id = stop_book.stops()[from + k].id;
        p.stop_states[k].state = stop_book.state(stop_book.stops()[from + k].id);
    }
}

// Takes back the vectors of the first progress event, so the next give_progress reuses their room,
// and returns the emptied event vector for reuse.
std::vector<Event> NavController::recycle(std::vector<Event>&& events) {
    for (Event& e : events) {
        if (ProgressEvent* p = e.get<ProgressEvent>()) {
            spare_stop_states = std::move(p->progress.stop_states);
            spare_stop_etas = std::move(p->progress.stop_etas_s);
            break;
        }
    }
    events.clear();
    return std::move(events);
}

std::vector<Event> NavController::update(const NavFix& fix) {
    return call([&] { return call_line::fix(fix); }, [&](std::vector<Event>& events) { fix_loop(fix, events); });
}

// The order matters: time and retries are brought up to date, then the motion filter, and then the
// step for the current state. time_out_request runs on every fix that gets past the two early
// returns, whatever the state.
void NavController::fix_loop(const NavFix& fix, std::vector<Event>& events) {
    // A position no vehicle can have is kept in the journal and nowhere else.
    if (!possible_position(fix.at)) return;
    const bool good = good_fix(fix);
    // While extrapolating, a poor fix would only pull the position about.
    if (!good && dead_reckoning.active()) return;

    // now never moves back: a fix older than one already seen keeps the later time.
    now = now ? std::max(*now, fix.time) : fix.time;
    schedule_retry();
    stamp_alternatives();

    // The previous time is read before last is overwritten; off_route uses it as the gap between
    // fixes.
    const std::optional<std::int64_t> previous_time = last ? std::optional<std::int64_t>(last->time) : std::nullopt;
    last = fix;

    // The heading is read before this fix is fed to the filter below.
    const std::optional<double> motion_heading =
        good ? vesk::motion_heading(motion_filter, options.motion, fix.time) : std::nullopt;

    if (good) {
        motion_filter.fix(fix.time, fix.speed, fix.course);
        last_good = fix;
        if (sharing() && (nav_state == NavState::Guiding || nav_state == NavState::Rerouting ||
                          nav_state == NavState::FreeDrive))
            probes.moved(fix.at);
        dead_reckoning.end_at_good_fix(snapped_leg(), leg_in_use(), in_use.snapper);
    }

    switch (nav_state) {
        case NavState::Guiding:
            guide(GuidedFix{fix, good, motion_heading, previous_time}, events);
            break;
        case NavState::Rerouting:
            follow_while_rerouting(GuidedFix{fix, good, motion_heading, previous_time}, events);
            break;
        case NavState::FreeDrive:
            free_drive_step(fix, good, events);
            break;
        default:
            break;
    }
    time_out_request(events);
}

// When the current leg is off the route, the rest of the steps are skipped, but periodic still
// runs. Otherwise the steps run in order: progress, speeding, stop service, voice and approach,
// calm, arrival, traffic check.
void NavController::guide(const GuidedFix& f, std::vector<Event>& events) {
    // A current leg past the route's legs cannot be snapped: treated as no route.
    if (!in_use.route || !in_use.snapping || stop_book.current_leg() >= in_use.route->legs.size()) return;
    const NavLeg& leg = in_use.route->legs[stop_book.current_leg()];

    const std::optional<Snapped> snapped = in_use.snapper.snap(leg, f.fix, options.off_route_m);
    if (!snapped) {
        no_road_near(f, events);
        return;
    }
    // The returned index lets later steps change the progress event that is already queued.
    const std::size_t progress_at = give_progress(*snapped, events);
    const NavProgress& progress = *in_use.last_progress;
    if (f.good) check_speeding(progress.speed_limit_kph, f.fix, events);

    // While a stop is being served, the off-route check, the announcements and the approach are
    // all skipped.
    const bool serving_now = serving_stop(f.fix.at, events);
    if (!serving_now && off_the_route(f, leg, *snapped, progress_at, events)) {
        periodic(events);
        return;
    }
    on_the_route(f, *snapped);

    const double speed = f.fix.speed.value_or(0.0);
    if (!serving_now) {
        for (Announcement& a : voice.next(options, *in_use.route, progress, speed))
            events.push_back(AnnouncementEvent{std::move(a)});
        approach(events, progress.leg_left_m);
    }
    if (calm(f, progress)) {
        in_use.last_progress->calm = true;
        progress_in(events, progress_at).calm = true;
    }
    // In continuous mode with a current stop, arrival goes to arrived_continuous. Otherwise
    // arrived runs only when there is no stop or the stop is not Awaiting.
    if (arrival(f.fix, progress, serving_now)) {
        const bool has_stop = stop_book.has_current();
        if (has_stop && options.continuous)
            arrived_continuous(events);
        else if (!has_stop || stop_book.state(stop_book.current().id) != StopState::Awaiting)
            arrived(events);
    }
    if (traffic_check_due(f.fix.time)) check_traffic(f.fix, events);
    periodic(events);
}

// at must be an index returned by give_progress, whose event is a ProgressEvent.
NavProgress& NavController::progress_in(std::vector<Event>& events, std::size_t at) {
    return events[at].get<ProgressEvent>()->progress;
}

// No snap was found within off_route_m. Only when continuous mode has an Awaiting current stop
// does this lead to a left-stop check or an off-route step; otherwise only calm mode is dropped.
void NavController::no_road_near(const GuidedFix& f, std::vector<Event>& events) {
    calm_watch.drop();
    if (stop_book.has_current() && options.continuous &&
        stop_book.state(stop_book.current().id) == StopState::Awaiting) {
        if (serving()) check_left(events, f.fix.at);
        // A fix too poor to use says nothing about leaving the route.
        if (!serving() && f.good) off_route(f, false, events);
    }
}

// The ETA and stop-state vectors reuse the room handed back by recycle.
std::size_t NavController::give_progress(const Snapped& snapped, std::vector<Event>& events) {
    NavProgress p = progress::progress_of(*in_use.route, stop_book.current_leg(), snapped, std::move(spare_stop_etas));
    p.stop_states = std::move(spare_stop_states);
    fill_stop_states(p);
    keep_progress(p);
    // Later steps change the progress in both places, so a fix never yields two.
    events.push_back(ProgressEvent{std::move(p)});
    return events.size() - 1;
}

// The track is read again after check_left, because that call can change the stop's state or its
// left flag.
bool NavController::serving_stop(LngLat at, std::vector<Event>& events) {
    if (!options.continuous || !stop_book.has_current()) return false;
    const std::string& id = stop_book.current().id;
    const StopTrack* t = stop_book.track(id);
    if (!t || t->state != StopState::Awaiting || t->left) return false;
    check_left(events, at);
    t = stop_book.track(id);
    return t && t->state == StopState::Awaiting && !t->left;
}

// The vehicle leaves the route when it is farther than off_route_m, or when the snap says it runs
// against the leg above against_speed.
bool NavController::leaves_route(const NavFix& fix, const Snapped& snapped) const {
    const double speed = fix.speed.value_or(0.0);
    return snapped.off_m > options.off_route_m || (snapped.against && speed > options.against_speed);
}

bool NavController::off_the_route(const GuidedFix& f, const NavLeg& leg, const Snapped& snapped,
                                  std::size_t progress_at, std::vector<Event>& events) {
    if (!leaves_route(f.fix, snapped)) return false;
    // When offline, a way back is attached to both progress copies. The notice event is sent once
    // per off-route run, until on_the_route clears return_notice_sent.
    if (!requests.online()) {
        if (auto way = progress::return_to_route(leg.shape, snapped.seg, f.fix.at)) {
            in_use.last_progress->return_to_route = way;
            progress_in(events, progress_at).return_to_route = way;
            if (!return_notice_sent) {
                return_notice_sent = true;
                events.push_back(ReturnToRouteEvent{way->bearing_deg, way->distance_m});
            }
        }
    }
    calm_watch.drop();
    const bool turning = f.motion_heading && geo::heading_gap(*f.motion_heading, snapped.bearing) > kTurnAwayDeg;
    // A fix too poor to use neither starts nor continues an off-route run.
    if (f.good) off_route(f, turning, events);
    return true;
}

// Being on the route ends any off-route run, and allows one new return notice.
void NavController::on_the_route(const GuidedFix& f, const Snapped& snapped) {
    return_notice_sent = false;
    off_route_run.back_on_route();
    if (f.good && sharing())
        probes.sample(f.fix.time, f.fix.accuracy, f.fix.speed,
                      f.fix.course ? f.fix.course : std::optional<double>(snapped.bearing), snapped.point);
}

// Calm needs no Approaching or Awaiting stop from the current leg on, a speed over the threshold,
// Saving power, a good fix and the next maneuver farther than calm_maneuver_m. calm_watch then
// decides, using calm_after_ms.
bool NavController::calm(const GuidedFix& f, const NavProgress& progress) {
    bool stop_near = false;
    for (std::size_t i = stop_book.current_leg(); i < stop_book.stops().size() && !stop_near; ++i) {
        const StopState s = stop_book.state(stop_book.stops()[i].id);
        stop_near = s == StopState::Approaching || s == StopState::Awaiting;
    }
    const double speed = f.fix.speed.value_or(0.0);
    const bool possible = !stop_near && speed > calm_watch.threshold(options.calm_speed, kCalmHysteresis) &&
                          options.power == Power::Saving && f.good &&
                          progress.to_next_maneuver_m > options.calm_maneuver_m;
    return calm_watch.step(possible, f.fix.time, options.calm_after_ms);
}

bool NavController::arrival(const NavFix& fix, const NavProgress& progress, bool serving_now) {
    const bool has_stop = stop_book.has_current();
    // A stop's own arrive_m overrides options.arrive_m.
    const double radius = has_stop && stop_book.current().arrive_m ? *stop_book.current().arrive_m : options.arrive_m;
    const ArrivalWatch::Seen seen{progress.leg_left_m, progress.along_leg_m, fix.speed.value_or(0.0)};
    return arrival_watch.step(seen, fix.time, radius, options.arrive_speed, options.arrive_ms, serving_now);
}

bool NavController::traffic_check_due(std::int64_t time) {
    // A check counts as due only while no request is in flight and requests are allowed.
    return traffic_clock.due(time, options.traffic_check_ms, !requests.in_flight() && may_request());
}

// When turning, one fewer fix is needed (never below 1), and the needed time shrinks by the gap
// since the previous fix, clamped at 0. Example: 3 fixes and 5000 ms with a 1200 ms gap become 2
// fixes and 3800 ms.
void NavController::off_route(const GuidedFix& f, bool turning, std::vector<Event>& events) {
    const NavFix& fix = f.fix;
    std::uint32_t needed_fixes = options.off_route_fixes;
    std::int64_t needed_ms = options.off_route_ms;
    if (turning) {
        // The motion sensors already show the vehicle turning away from the road.
        needed_fixes = options.off_route_fixes > 1 ? options.off_route_fixes - 1 : 1;
        std::int64_t gap = f.previous_time ? ms::sub(fix.time, *f.previous_time) : 0;
        if (gap < 0) gap = 0;
        needed_ms = std::max<std::int64_t>(ms::sub(options.off_route_ms, gap), 0);
    }
    // Both the length of the run and the gap since the last reroute must be met.
    if (!off_route_run.count(fix.time, needed_fixes, needed_ms)) return;
    if (!off_route_run.gap_passed(fix.time, options.reroute_gap_ms)) return;

    if (may_request()) {
        reroute_from(fix, RerouteReason::OffRoute, false, events);
    } else {
        // Requests are held back, so the reroute rides on the pending retry.
        requests.retry_as_reroute(RerouteReason::OffRoute);
    }
}

// While rerouting, only progress is given, and the run of fixes back on the route is counted.
void NavController::follow_while_rerouting(const GuidedFix& f, std::vector<Event>& events) {
    if (!in_use.route || !in_use.snapping || stop_book.current_leg() >= in_use.route->legs.size()) return;
    const NavLeg& leg = in_use.route->legs[stop_book.current_leg()];
    const std::optional<Snapped> snapped = in_use.snapper.snap(leg, f.fix, options.off_route_m);
    // A fix too poor to use neither starts nor continues a run back on the route.
    if (!snapped) {
        if (f.good) come_back_run.restart();
        return;
    }
    // Only the position: the host keeps drawing the vehicle, and nothing is
    // spoken, arrived at or reported for a route about to be replaced.
    const std::size_t progress_at = give_progress(*snapped, events);
    if (leaves_route(f.fix, *snapped)) {
        if (!requests.online()) {
            if (auto way = progress::return_to_route(leg.shape, snapped->seg, f.fix.at)) {
                in_use.last_progress->return_to_route = way;
                progress_in(events, progress_at).return_to_route = way;
            }
        }
        if (f.good) come_back_run.restart();
        return;
    }
    // A reroute for changed stops or avoid list is still needed on the route in use.
    const auto& pending = requests.pending();
    // Only a reroute asked for leaving the route can be dropped by coming back.
    const bool left_route = pending && pending->purpose == RoutePurpose::reroute(RerouteReason::OffRoute);
    // Coming back needs kComeBackFixes good fixes in a row on the route, each counted by
    // come_back_run.
    if (!f.good || !left_route || !come_back_run.on_route(kComeBackFixes)) return;
    // Back where it should be: guiding goes on, and the reroute's answer is stale.
    requests.forget();
    return_notice_sent = false;
    off_route_run.back_on_route();
    // Slow driving before the reroute says nothing about arriving now.
    arrival_watch.drop();
    set(NavState::Guiding, events);
}

void NavController::check_speeding(std::optional<double> limit_kph, const NavFix& fix, std::vector<Event>& events) {
    // Speed times 3.6 gives km/h: 20 m/s is 72 km/h.
    const std::optional<double> kph = fix.speed ? std::optional<double>(*fix.speed * 3.6) : std::nullopt;
    switch (speeding_watch.step(limit_kph, kph, fix.time, options.speeding_margin_kph, options.speeding_after_ms)) {
        case SpeedingWatch::Change::Started:
            events.push_back(SpeedingEvent{*limit_kph, *kph});
            break;
        case SpeedingWatch::Change::Ended:
            events.push_back(SpeedingEndedEvent{});
            break;
        case SpeedingWatch::Change::None:
            break;
    }
}

void NavController::check_traffic(const NavFix& fix, std::vector<Event>& events) {
    if (!in_use.last_progress || !stop_book.has_current()) return;
    // The run time left from the last progress is passed with the traffic-check request.
    ask(RoutePurpose::traffic_check(), request_from(fix), now, events, 0, in_use.last_progress->run_left_s);
}

// The offer closes when not guiding or rerouting, past the first leg, older than the time window,
// or driven past the distance window. Progress on any leg but the first counts as 0 m. Example: a
// 2000 m window with 2500 m along leg 0 closes it; an empty event clears the host's list.
void NavController::check_alt_window(std::vector<Event>& events) {
    if (!offered_alternatives) return;
    const std::optional<NavProgress>& progress = in_use.last_progress;
    const double driven = progress && progress->leg == 0 ? progress->along_leg_m : 0.0;
    const bool close = (nav_state != NavState::Guiding && nav_state != NavState::Rerouting) ||
                       stop_book.current_leg() != 0 ||
                       (offered_alternatives->at && now &&
                        ms::sub(*now, *offered_alternatives->at) > options.alternatives_window_ms) ||
                       driven > options.alternatives_window_m;
    if (!close) return;
    offered_alternatives.reset();
    events.push_back(AlternativesEvent{});
}

void NavController::periodic(std::vector<Event>& events) {
    check_alt_window(events);
    // Probes are handed out only once a fix has set now.
    if (now) hand_out_probes(events);
}

// Without free-drive state only periodic runs. Otherwise the fix is snapped to the first leg of
// the matched road, and progress, speeding and probes follow only on that road.
void NavController::free_drive_step(const NavFix& fix, bool good, std::vector<Event>& events) {
    if (!free_drive) {
        periodic(events);
        return;
    }
    free_drive->keep(fix, good);

    bool on_road = false;
    if (in_use.route && in_use.snapping && !in_use.route->legs.empty()) {
        const NavLeg& road = in_use.route->legs.front();
        const std::optional<Snapped> snapped = in_use.snapper.snap(road, fix, options.off_route_m);
        if (snapped && snapped->off_m <= options.off_route_m) {
            on_road = true;
            NavProgress p = progress::road_progress(road, *snapped);
            keep_progress(p);
            const std::optional<double> limit = p.speed_limit_kph;
            events.push_back(ProgressEvent{std::move(p)});
            if (good) {
                check_speeding(limit, fix, events);
                if (sharing())
                    probes.sample(fix.time, fix.accuracy, fix.speed,
                                  fix.course ? fix.course : std::optional<double>(snapped->bearing), snapped->point);
            }
        }
    }
    // Off the road, the speeding watch is told the road was left, and it may end a speeding run.
    if (!on_road && speeding_watch.road_left() == SpeedingWatch::Change::Ended)
        events.push_back(SpeedingEndedEvent{});

    // A match is asked only when no request is in flight, requests are allowed, and the free-drive
    // state says one is due.
    if (!requests.in_flight() && may_request() && free_drive->match_due(fix.time, on_road, in_use.route != nullptr))
        ask_match(fix.time, events);
    periodic(events);
}

}  // namespace vesk
