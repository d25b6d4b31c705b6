// The navigation engine instance: owns a navigation session's parts (stop
// book, request book, the fix loop's watches, dead reckoning, reports, free
// drive, probes, journal) and turns each host call into a list of events, calling the parts
// in a fixed order. The operations are split by concern over the
// controller_*.cpp files (lifecycle, routing conversation, fix loop, stops,
// reports, ticks, free drive, alternatives, journal, sensors).
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/events.h"
#include "core/geo.h"
#include "core/motion.h"
#include "core/options.h"
#include "core/params.h"
#include "core/probes.h"
#include "core/progress.h"
#include "core/request.h"
#include "engine/dead_reckoning.h"
#include "engine/free_drive_pacer.h"
#include "engine/guidance.h"
#include "engine/reports.h"
#include "engine/request_book.h"
#include "core/route.h"
#include "core/saved_state.h"
#include "core/snap.h"
#include "engine/stop_book.h"
#include "core/time.h"
#include "core/voice.h"
#include "json/document.h"
#include "wire/calls.h"
#include "wire/journal.h"

namespace vesk {

// Alternatives offered to the host for the first leg.
struct OfferedAlternatives {
    std::optional<std::int64_t> at;  // offer time; supplied by the next fix or tick when unknown
    std::vector<NavLeg> legs;
};

// The reason a failure carries when the host reports it (vesk_route_failed, vesk_match_failed).
inline constexpr std::string_view kHostReportedFailure = "the host reported a failure";

class NavController {
public:
    explicit NavController(NavOptions options);

    std::vector<Event> start(const StartParams& params);
    std::vector<Event> stop();
    std::vector<Event> update(const NavFix& fix);
    std::vector<Event> tick(std::int64_t time_ms);
    std::vector<Event> motion(std::int64_t time_ms, double yaw_rate, double acc_x, double acc_y);
    std::vector<Event> route_arrived(std::uint64_t id, std::string_view text);
    // A failed request; `reason` is what the failure events carry.
    std::vector<Event> route_failed(std::uint64_t id, std::string_view reason = kHostReportedFailure);
    std::vector<Event> accept_faster();
    std::vector<Event> choose_alternative(std::uint32_t index);
    std::vector<Event> start_free_drive(const FreeDriveParams& params);
    std::vector<Event> match_arrived(std::uint64_t id, std::string_view text);
    std::vector<Event> match_failed(std::uint64_t id, std::string_view reason = kHostReportedFailure);
    std::vector<Event> complete_stop(const std::string& id);
    std::vector<Event> complete_stops(const std::vector<std::string>& ids);
    std::vector<Event> skip_stop(const std::string& id);
    std::vector<Event> reopen_stop(const std::string& id);
    std::vector<Event> set_stops_left(std::vector<NavStop> stops);
    std::vector<Event> set_avoid(std::vector<std::string> avoid);  // the list as given; normalised inside
    std::vector<Event> reports_off();
    // Ends whatever the session was doing, without events and without
    // allocating: state idle, no route, request, offer or stops. Left after an
    // operation that failed part-way (memory ran out), whose changes may be
    // incomplete; options, clock, journal and the request counter are kept.
    void abandon() noexcept;
    // Gives back the events of a call once they are written: the progress's
    // lists are kept for the next fix, and the list itself comes back empty,
    // with its room, for whoever lends it to the next call (lend_room).
    std::vector<Event> recycle(std::vector<Event>&& events);
    // Room for the next call's events. The C interface keeps one list per
    // thread and lends it to whichever handle it calls: a fleet's handles then
    // write their events where the last call's were, still in the cache,
    // instead of each into a room of its own that has gone cold.
    void lend_room(std::vector<Event>&& room) {
        if (room.capacity() > spare_events.capacity()) spare_events = std::move(room);
    }
    void journal(bool on);
    std::string journal_take();  // each line followed by '\n'
    // The journal's lines as journal_take joins them, left in the journal.
    std::string journal_text() const;
    void journal_clear() noexcept;
    std::vector<StopStatus> stop_states() const;
    std::vector<NavStop> stops_left() const;
    NavState state() const { return nav_state; }

    // A read-only look at the session's state, for diagnostics and tests.
    struct Inspection {
        const StopBook& stop_book;
        const std::vector<NavStop>& stops;
        const std::vector<NavStop>& passed_stops;
        std::size_t current_leg;
        const RequestBook& requests;
        std::int64_t last_reroute;
        const std::optional<std::string>& session;
        const std::optional<OfferedAlternatives>& offered_alternatives;
        const std::optional<NavRoute>& faster_route;
        const Reports& reports;
        const std::optional<NavFix>& last;
        const NavRoute* route;  // the route in use, none before the first
        std::optional<std::int64_t> now;  // the host's latest time
        const std::optional<NavProgress>& last_progress;
        bool snapping;
        const LegSnapper& snapper;
        std::uint64_t route_generation;
        std::uint32_t off_route_count;
        const DeadReckoning& dead_reckoning;
        const MotionFilter& motion_filter;
        bool ticking;
        const std::optional<FreeDrive>& free_drive;
    };
    Inspection inspect() const {
        return Inspection{stop_book,
                          stop_book.stops(),
                          stop_book.passed(),
                          stop_book.current_leg(),
                          requests,
                          off_route_run.last_reroute(),
                          session,
                          offered_alternatives,
                          faster_route,
                          reports,
                          last,
                          in_use.route.get(),
                          now,
                          in_use.last_progress,
                          in_use.snapping,
                          in_use.snapper,
                          in_use.generation,
                          off_route_run.fixes(),
                          dead_reckoning,
                          motion_filter,
                          ticking,
                          free_drive};
    }
    // The journal's first line as it would be written now.
    std::string journal_snapshot() const;

    // ---- snapshot and restore (controller_snapshot.cpp) ----
    // The whole session as the parts' saved records, and a session rebuilt
    // from them that goes on exactly as this one would.
    SessionState saved() const;
    // Why a state read from a text cannot be a session; empty when it can.
    // The engine stays safe with any other value: it checks its indexes.
    static std::string unusable_because(const SessionState& state);
    static NavController restored(SessionState state);


private:
    // The route being guided and the vehicle's place on it, set together when
    // a route is taken.
    struct RouteInUse {
        // Shared with the "route" event that announced it; never changed in place.
        std::shared_ptr<const NavRoute> route;
        // Counts the routes taken (answers and matched roads), so that what was
        // worked out on one route is never applied to the next.
        std::uint64_t generation = 0;
        // Fixes are placed on the current leg (off without a route, and once
        // the trip has arrived or its last stop is finished).
        bool snapping = false;
        LegSnapper snapper;  // how far along the current leg the vehicle has got
        std::optional<NavProgress> last_progress;  // the last "progress" given, as given
        std::uint64_t progress_generation = 0;     // the generation `last_progress` was given on
    };

    // ---- the record ----
    // Settings of the trip.
    NavOptions options;  // as given to vesk_new; never changed
    TripSettings trip;   // from the start or free drive, into every request
    std::vector<std::string> avoid;  // normalised
    std::uint8_t alternatives = 0;   // 0 to 2, asked for at the start only
    std::optional<std::string> session;  // the service's session text, sent back with every request

    // The trip.
    StopBook stop_book;

    // The route and guidance. (`nav_state` is the navigation state; `state()` reads it.)
    NavState nav_state = NavState::Idle;
    RouteInUse in_use;
    std::optional<NavRoute> faster_route;  // offered by the last traffic check and not taken
    std::optional<OfferedAlternatives> offered_alternatives;
    VoiceTimer voice;  // which announcements of the current leg were given
    std::optional<FreeDrive> free_drive;  // set while free driving

    // Requests to the host.
    RequestBook requests;

    // Time, fixes and fix-loop timers.
    std::optional<std::int64_t> now;  // the latest host time of a fix or tick; never goes back
    bool ticking = false;             // the host sends ticks: a retry waits for its time, not for the next fix
    std::optional<NavFix> last;       // the last fix, good or not
    std::optional<NavFix> last_good;  // the last fix accurate enough to act on
    DeadReckoning dead_reckoning;  // the position carried along the leg on ticks (engine/dead_reckoning.h)
    // The fix loop's watches (engine/guidance.h).
    OffRouteRun off_route_run;
    ComeBackRun come_back_run;
    CalmWatch calm_watch;
    SpeedingWatch speeding_watch;
    ArrivalWatch arrival_watch;
    TrafficCheckClock traffic_clock;
    bool return_notice_sent = false;  // the way back was announced since the vehicle was last on the route

    // Reports and probes.
    Reports reports;
    Probes probes;
    MotionFilter motion_filter;  // the motion filter (`motion` is the sample operation)
    Journal journal_record;  // recorded lines, oldest first
    bool journal_on = false;

    // Room for the next call's events (see `lend_room`).
    std::vector<Event> spare_events;
    std::vector<StopStatus> spare_stop_states;
    std::vector<double> spare_stop_etas;

    // ---- lifecycle ----
    void reset_session();
    // A new state and its "state" event; a failure says why.
    void set(NavState state, std::vector<Event>& events, std::optional<std::string> reason = std::nullopt);
    bool serving() const;

    // ---- routing conversation ----
    // Asks the routing service; a reroute keeps the leg it was asked on, a
    // traffic check the time left on the route, for judging the answer.
    // `asked_at` is the host's time of the call that asks (none for a call
    // that carries no time), from which the request's timeout counts.
    void ask(RoutePurpose purpose, NavRequest request, std::optional<std::int64_t> asked_at, std::vector<Event>& events,
             std::size_t leg = 0, double left_s = 0.0);
    // The one place a route request is made: from `from` to the stops ahead,
    // with the trip's settings.
    NavRequest request_at(LngLat from, std::optional<double> heading, std::uint8_t alternatives_asked) const;
    NavRequest request_from(const NavFix& fix) const;
    void reroute_from(const NavFix& fix, RerouteReason reason, bool forced, std::vector<Event>& events);
    // A forced reroute from the last fix (the trip changed): let through at once.
    void forced_reroute(RerouteReason reason, std::vector<Event>& events);
    // A routing answer for request `id`, as parsed (or why it is not JSON).
    void route_answer(std::uint64_t id, const json::DocumentResult& parsed, std::vector<Event>& events);
    void take_route_answer(std::uint64_t id, NavRoute route, std::vector<Event>& events);
    // Why a read route cannot guide the trip from the answered request on; empty when it can.
    std::string unguidable_because(const NavRoute& route, const PendingRequest& request) const;
    void fail_route_request(std::uint64_t id, std::string_view reason, std::vector<Event>& events);
    void take(NavRoute route, std::size_t keep, std::vector<Event>& events);
    // A request failed: "connection" false (with `why`), next attempt scheduled.
    void arm_retry(RetryKind kind, std::string_view why, std::vector<Event>& events,
                   RerouteReason reason = RerouteReason::OffRoute);
    // A retry waiting for a time is scheduled from `now` (fixes and ticks).
    void schedule_retry();
    // A request unanswered for "request_timeout_ms" by `now` fails as the
    // host's failure of its id would (fixes and ticks).
    void time_out_request(std::vector<Event>& events);
    // Offered alternatives without an offer time get `now` (fixes and ticks).
    void stamp_alternatives();
    // The pre text of maneuver 0 of leg `leg`, when it has one.
    void announce_leg_start(std::size_t leg, std::vector<Event>& events);

    // ---- fix loop ----
    void fix_loop(const NavFix& fix, std::vector<Event>& events);
    bool good_fix(const NavFix& fix) const;
    bool may_request() const;
    // A fix while guiding, with what the fix loop learnt about it.
    struct GuidedFix {
        const NavFix& fix;
        bool good;                                  // accurate enough to act on
        std::optional<double> motion_heading;       // from the motion sensors, when fresh
        std::optional<std::int64_t> previous_time;  // of the fix before, when there was one
    };
    // The steps of a fix while guiding, in order.
    void guide(const GuidedFix& f, std::vector<Event>& events);
    void no_road_near(const GuidedFix& f, std::vector<Event>& events);
    // Appends the fix's progress event; returns its index in `events`.
    std::size_t give_progress(const Snapped& snapped, std::vector<Event>& events);
    static NavProgress& progress_in(std::vector<Event>& events, std::size_t at);
    // Continuous service: whether the stop of the current leg is being served (checks leaving it).
    bool serving_stop(LngLat at, std::vector<Event>& events);
    // True when the fix is off the route (and counts towards a reroute).
    bool off_the_route(const GuidedFix& f, const NavLeg& leg, const Snapped& snapped, std::size_t progress_at,
                       std::vector<Event>& events);
    void on_the_route(const GuidedFix& f, const Snapped& snapped);
    // Whether a placed fix counts as off the route: too far from it, or against it too fast.
    bool leaves_route(const NavFix& fix, const Snapped& snapped) const;
    // A fix while a new route is asked for: progress on the route in use, and
    // the way back to guiding on it when the vehicle returned to it.
    void follow_while_rerouting(const GuidedFix& f, std::vector<Event>& events);
    // Whether calm mode is on after this fix.
    bool calm(const GuidedFix& f, const NavProgress& progress);
    // Whether the vehicle has arrived at the end of the current leg.
    bool arrival(const NavFix& fix, const NavProgress& progress, bool serving_now);
    bool traffic_check_due(std::int64_t time);
    void off_route(const GuidedFix& f, bool turning, std::vector<Event>& events);
    void free_drive_step(const NavFix& fix, bool good, std::vector<Event>& events);
    void periodic(std::vector<Event>& events);
    void check_speeding(std::optional<double> limit_kph, const NavFix& fix, std::vector<Event>& events);
    void check_traffic(const NavFix& fix, std::vector<Event>& events);
    void check_alt_window(std::vector<Event>& events);
    // The states of the stops ahead, beside their times in `progress`.
    void fill_stop_states(NavProgress& progress) const;
    // Stores the progress as last_progress for the current route.
    void keep_progress(const NavProgress& progress);

    // ---- stops and arrival ----
    void approach(std::vector<Event>& events, double leg_left_m);
    void arrived(std::vector<Event>& events);
    void arrived_continuous(std::vector<Event>& events);
    void check_left(std::vector<Event>& events, LngLat position);
    void finish(const std::vector<std::string>& ids, StopState final_state, std::vector<Event>& events);
    void replace_stops_ahead(std::vector<NavStop> stops, std::vector<Event>& events);
    // The reroute after a change of the stops (forced, from the last fix).
    void reroute_for_stops(std::vector<Event>& events);
    // Snapping resumes 100 m before the end of the current leg (a stop already reached).
    void resume_near_leg_end();

    // ---- the call frame ----
    enum class ReportsStep : bool { Skip, Run };
    // Every host call runs through here: its journal line first (`line` writes
    // it, and is only called while the journal is on), then the operation on
    // the call's list of events, then the reports step.
    template <class Line, class Operation>
    std::vector<Event> call(Line&& line, Operation&& operation, ReportsStep reports = ReportsStep::Run) {
        if (journal_on) journal_record.append(line());
        std::vector<Event> events = std::move(spare_events);
        events.clear();
        operation(events);
        if (reports == ReportsStep::Run) run_reports(events);
        return events;
    }

    // ---- reports ----
    // The reports step: a "report" event when one is due.
    void run_reports(std::vector<Event>& events);

    // ---- clock ticks ----
    void send_retry(std::int64_t t, std::vector<Event>& events);
    // The leg the fixes are snapped to: none without a route, while snapping
    // is off, or past the route's legs.
    const NavLeg* snapped_leg() const;
    LegInUse leg_in_use() const { return LegInUse{stop_book.current_leg(), in_use.generation}; }
    // A tick long after the last good fix: the estimated progress along `leg`.
    void dead_reckon(std::int64_t t, const NavLeg& leg, std::vector<Event>& events);

    // ---- free drive ----
    bool ask_match(std::int64_t t, std::vector<Event>& events);
    // A map-match answer for request `id`, as parsed (or why it is not JSON).
    void take_match_answer(std::uint64_t id, const json::DocumentResult& parsed, std::vector<Event>& events);
    void fail_match_request(std::uint64_t id, std::string_view reason, std::vector<Event>& events);

    // ---- alternatives and faster routes ----
    Event alternatives_event() const;
    // The answer to a traffic check: offered or taken when it saves enough time.
    void judge_faster(NavRoute route, double left_s, std::vector<Event>& events);


    // ---- sensors (probes and motion) ----
    bool sharing() const;
    void finish_probes(std::vector<Event>& events);
    // The periodic part of probe handling (hand-out every 60 s, or emptying while
    // sharing is off); `periodic` calls it only when `now` is known.
    void hand_out_probes(std::vector<Event>& events);
};

}  // namespace vesk
