// Free drive: map-match requests from recent fixes and roads from their answers.
#include <utility>

#include "engine/controller.h"
#include "core/free_drive.h"
#include "wire/match_answer.h"

namespace vesk {

namespace {

// Snapping resumes this far behind the matched position.
constexpr double kResumeBehindM = 100.0;

}  // namespace

// Session, probes, stops and any held faster route are all cleared before the free-drive state is
// built from the trip.
std::vector<Event> NavController::start_free_drive(const FreeDriveParams& params) {
    return call([&] { return call_line::start_free_drive(params, now); }, [&](std::vector<Event>& events) {
        session.reset();
        finish_probes(events);
        reset_session();
        stop_book.begin({});
        faster_route.reset();
        trip = params.trip;
        free_drive.emplace(trip);
        set(NavState::FreeDrive, events);
    });
}

// Returns false when there is no free drive or nothing to ask. The request id ties the answer to
// the NeedMatchEvent.
bool NavController::ask_match(std::int64_t t, std::vector<Event>& events) {
    if (!free_drive) return false;
    std::optional<MatchRequest> match = free_drive->ask(t, session);
    if (!match) return false;
    const std::uint64_t id = requests.ask(RoutePurpose::match(), 0, 0.0, now);
    events.push_back(NeedMatchEvent{id, std::move(*match)});
    return true;
}

std::vector<Event> NavController::match_arrived(std::uint64_t id, std::string_view text) {
    const json::DocumentResult parsed = json::parse_document(text);
    const auto line = [&] { return call_line::answer("match_answer", id, parsed, text, now); };
    return call(line, [&](std::vector<Event>& events) { take_match_answer(id, parsed, events); });
}

void NavController::take_match_answer(std::uint64_t id, const json::DocumentResult& parsed,
                                        std::vector<Event>& events) {
    // Answers that are not awaited, or not for a match request, are ignored. A parse failure or a
    // missing road fails the request and arms a retry.
    if (!requests.awaits(id) || !requests.in_flight(RoutePurpose::Kind::Match)) return;
    if (!parsed.document) {
        fail_match_request(id, "not JSON: " + parsed.error, events);
        return;
    }
    FreeRoadResult read = road_from_match(parsed.document->root());
    if (!read.road) {
        fail_match_request(id, read.error, events);
        return;
    }
    bool back_online = false;
    // The request bookkeeping, session and probe shares are updated even when free drive has
    // already ended.
    requests.answered(back_online);
    if (read.session) session = std::move(read.session);
    if (read.probes) reports.service_shares(*read.probes);
    if (back_online) events.push_back(connection_event(true));
    // After free drive ended the road is of no use.
    if (nav_state != NavState::FreeDrive) return;

    FreeRoad& road = *read.road;
    // Example: matched at 350 m gives snapping at 250 m, and at 60 m gives 0.
    const double behind = road.matched_m - kResumeBehindM;
    const double x = behind > 0.0 ? behind : 0.0;  // NaN gives 0
    in_use.route = std::make_shared<const NavRoute>(std::move(road).into_route(trip.language));
    in_use.snapping = true;
    in_use.snapper.reset_at(in_use.route->legs.front(), x);
    stop_book.back_to_first_leg();
    dead_reckoning.end();
    // A new road gets a new generation; progress kept earlier carries the old number.
    ++in_use.generation;
    if (free_drive) free_drive->road_taken();
}

std::vector<Event> NavController::match_failed(std::uint64_t id, std::string_view reason) {
    const auto line = [&] { return call_line::failed("match_failed", id, reason, kHostReportedFailure, now); };
    return call(line, [&](std::vector<Event>& events) { fail_match_request(id, reason, events); });
}

void NavController::fail_match_request(std::uint64_t id, std::string_view reason, std::vector<Event>& events) {
    if (!requests.awaits(id) || !requests.in_flight(RoutePurpose::Kind::Match)) return;
    // The request is forgotten before the retry is armed, so a late answer with this id is
    // ignored.
    requests.forget();
    arm_retry(RetryKind::Match, reason, events);
}

}  // namespace vesk
