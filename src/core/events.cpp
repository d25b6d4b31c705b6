/*
 * Gives each navigation state, reroute reason and request purpose a lower-case text name, and each
 * alternative of an Event's variant a type name. The name of an event comes from a visitor with
 * one overload per alternative, run by std::visit over the event's variant.
 */
#include "core/events.h"

namespace vesk {

std::string_view to_text(NavState state) {
    switch (state) {
        case NavState::Idle: return "idle";
        case NavState::Loading: return "loading";
        case NavState::Guiding: return "guiding";
        case NavState::Rerouting: return "rerouting";
        case NavState::Arrived: return "arrived";
        case NavState::Failed: return "failed";
        case NavState::FreeDrive: return "free_drive";
    }
    // Reached only for a value outside the listed states, such as an integer cast to the enum;
    // such a value is named idle.
    return "idle";
}

std::string_view to_text(RerouteReason reason) {
    switch (reason) {
        case RerouteReason::OffRoute: return "off_route";
        case RerouteReason::StopsChanged: return "stops_changed";
        case RerouteReason::Traffic: return "traffic";
        case RerouteReason::Alternative: return "alternative";
        case RerouteReason::OptionsChanged: return "options_changed";
    }
    // An unlisted reason value is named off_route.
    return "off_route";
}

std::string_view to_text(RoutePurpose::Kind kind) {
    switch (kind) {
        case RoutePurpose::Kind::Start: return "start";
        case RoutePurpose::Kind::Reroute: return "reroute";
        case RoutePurpose::Kind::TrafficCheck: return "traffic_check";
        case RoutePurpose::Kind::Match: return "match";
    }
    // An unlisted purpose value is named start.
    return "start";
}

namespace {

// One overload per event alternative. std::visit needs a callable for every alternative, so adding
// an event type without a name here fails to compile.
struct TypeName {
    std::string_view operator()(const StateEvent&) const { return "state"; }
    std::string_view operator()(const RouteEvent&) const { return "route"; }
    std::string_view operator()(const ProgressEvent&) const { return "progress"; }
    std::string_view operator()(const AnnouncementEvent&) const { return "announcement"; }
    std::string_view operator()(const ArriveEvent&) const { return "arrive"; }
    std::string_view operator()(const ApproachEvent&) const { return "approach"; }
    std::string_view operator()(const LeftUnfinishedEvent&) const { return "left_unfinished"; }
    std::string_view operator()(const RerouteEvent&) const { return "reroute"; }
    std::string_view operator()(const NeedRouteEvent&) const { return "need_route"; }
    std::string_view operator()(const FasterRouteEvent&) const { return "faster_route"; }
    std::string_view operator()(const SpeedingEvent&) const { return "speeding"; }
    std::string_view operator()(const SpeedingEndedEvent&) const { return "speeding_ended"; }
    std::string_view operator()(const ConnectionEvent&) const { return "connection"; }
    std::string_view operator()(const ReturnToRouteEvent&) const { return "return_to_route"; }
    std::string_view operator()(const AlternativesEvent&) const { return "alternatives"; }
    std::string_view operator()(const NeedMatchEvent&) const { return "need_match"; }
    std::string_view operator()(const ProbeEvent&) const { return "probe"; }
    std::string_view operator()(const ReportEvent&) const { return "report"; }
};

}  // namespace

// The name depends only on which alternative v holds, never on its contents.
std::string_view Event::type() const { return std::visit(TypeName{}, v); }

}  // namespace vesk
