// Free drive: map-match requests from recent fixes and roads from their answers.
#include <utility>

#include "engine/controller.h"
#include "core/free_drive.h"

namespace vesk {

namespace {

// Snapping resumes this far behind the matched position.
constexpr double kResumeBehindM = 100.0;

}  // namespace

std::vector<Event> NavController::start_free_drive(const FreeDriveParams& params) {
    return call([&] { return call_line::start_free_drive(params, now); }, [&](std::vector<Event>& events) {
        session.reset();
        finish_probes(events);
        reset_session();
        stop_book.begin({});
        faster_route.reset();
        costing = params.costing;
        language = params.language;
        units = params.units;
        free_drive.emplace(params);
        set(NavState::FreeDrive, events);
    });
}

bool NavController::ask_match(std::int64_t t, std::vector<Event>& events) {
    if (!free_drive) return false;
    std::optional<json::Value> body = free_drive->ask(t, session);
    if (!body) return false;
    const std::uint64_t id = requests.ask(RoutePurpose::match(), 0, 0.0, now);
    events.push_back(NeedMatchEvent{id, std::move(*body)});
    return true;
}

std::vector<Event> NavController::match_arrived(std::uint64_t id, std::string_view text) {
    const json::DocumentResult parsed = json::parse_document(text);
    const auto line = [&] { return call_line::answer("match_answer", id, parsed, text, now); };
    return call(line, [&](std::vector<Event>& events) { take_match_answer(id, parsed, events); });
}

void NavController::take_match_answer(std::uint64_t id, const json::DocumentResult& parsed,
                                        std::vector<Event>& events) {
    if (!requests.awaits(id) || !requests.in_flight(RoutePurpose::Kind::Match)) return;
    if (!parsed.document) {
        fail_match_request(id, "not JSON: " + parsed.error, events);
        return;
    }
    const json::View answer = parsed.document->root();
    FreeRoadResult read = road_from_match(answer);
    if (!read.road) {
        fail_match_request(id, read.error, events);
        return;
    }
    bool back_online = false;
    requests.answered(back_online);
    if (const auto s = answer.find("session")) {
        if (const auto text = s->as_string(); text && !text->empty()) session = std::string(*text);
    }
    if (const auto p = answer.find("probes")) {
        if (const auto flag = p->as_bool()) reports.service_shares(*flag);
    }
    if (back_online) events.push_back(connection_event(true));
    // After free drive ended the road is of no use.
    if (nav_state != NavState::FreeDrive) return;

    FreeRoad& road = *read.road;
    const double behind = road.matched_m - kResumeBehindM;
    const double x = behind > 0.0 ? behind : 0.0;  // NaN gives 0
    in_use.route = std::make_shared<const NavRoute>(std::move(road).into_route(language));
    in_use.snapping = true;
    in_use.snapper.reset_at(in_use.route->legs.front(), x);
    stop_book.back_to_first_leg();
    dead_reckoning.end();
    ++in_use.generation;
    if (free_drive) free_drive->road_taken();
}

std::vector<Event> NavController::match_failed(std::uint64_t id, std::string_view reason) {
    const auto line = [&] { return call_line::failed("match_failed", id, reason, kHostReportedFailure, now); };
    return call(line, [&](std::vector<Event>& events) { fail_match_request(id, reason, events); });
}

void NavController::fail_match_request(std::uint64_t id, std::string_view reason, std::vector<Event>& events) {
    if (!requests.awaits(id) || !requests.in_flight(RoutePurpose::Kind::Match)) return;
    requests.forget();
    arm_retry(RetryKind::Match, reason, events);
}

}  // namespace vesk
