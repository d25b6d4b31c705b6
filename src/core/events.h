// The controller's output: one Event per thing the host should know (their
// JSON form, the event array every operation returns, is written in wire/events).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "core/geo.h"
#include "core/probes.h"
#include "core/progress.h"
#include "core/report.h"
#include "core/request.h"
#include "core/route.h"
#include "core/voice.h"

namespace vesk {

enum class NavState : std::uint8_t { Idle, Loading, Guiding, Rerouting, Arrived, Failed, FreeDrive };

enum class RerouteReason : std::uint8_t { OffRoute, StopsChanged, Traffic, Alternative, OptionsChanged };

std::string_view to_text(NavState state);
std::string_view to_text(RerouteReason reason);

// Why a request was made; a reroute carries its reason.
struct RoutePurpose {
    enum class Kind : std::uint8_t { Start, Reroute, TrafficCheck, Match };
    Kind kind = Kind::Start;
    RerouteReason reason = RerouteReason::OffRoute;  // meaningful only for Kind::Reroute

    static constexpr RoutePurpose start() { return {Kind::Start, RerouteReason::OffRoute}; }
    static constexpr RoutePurpose reroute(RerouteReason why) { return {Kind::Reroute, why}; }
    static constexpr RoutePurpose traffic_check() { return {Kind::TrafficCheck, RerouteReason::OffRoute}; }
    static constexpr RoutePurpose match() { return {Kind::Match, RerouteReason::OffRoute}; }

    bool is_reroute() const { return kind == Kind::Reroute; }
    std::optional<RerouteReason> reroute_reason() const {
        if (kind == Kind::Reroute) return reason;
        return std::nullopt;
    }
    // The reason counts only for reroutes.
    bool operator==(const RoutePurpose& o) const {
        return kind == o.kind && (kind != Kind::Reroute || reason == o.reason);
    }
};

// "start", "reroute", "traffic_check", "match".
std::string_view to_text(RoutePurpose::Kind kind);
inline std::string_view to_text(RoutePurpose purpose) { return to_text(purpose.kind); }

// One entry of the "alternatives" event.
struct AlternativeRoute {
    std::vector<LngLat> shape;
    std::size_t index = 0;
    double time_s = 0.0;
    double length_m = 0.0;
    double delta_time_s = 0.0;    // against the current route's first leg
    double delta_length_m = 0.0;  // against the current route's first leg
    bool toll = false;
    bool highway = false;
    bool ferry = false;
};

// The alternatives of Event, one per "type".
// A failed start says why; the reason is omitted when there is none.
struct StateEvent {
    NavState state = NavState::Idle;
    std::optional<std::string> reason;
};
// The route is shared with the controller that took it into use, so that a
// route of many thousand points is written without being copied first.
struct RouteEvent {
    std::shared_ptr<const NavRoute> route;

    RouteEvent() : route(std::make_shared<const NavRoute>()) {}
    explicit RouteEvent(std::shared_ptr<const NavRoute> taken) : route(std::move(taken)) {}
    explicit RouteEvent(NavRoute copy) : route(std::make_shared<const NavRoute>(std::move(copy))) {}
};
struct ProgressEvent {
    NavProgress progress;
};
struct AnnouncementEvent {
    Announcement announcement;
};
struct ArriveEvent {
    std::size_t leg = 0;
    std::optional<NavStop> stop;  // written as null when absent
};
struct ApproachEvent {
    std::size_t leg = 0;
    NavStop stop;
    double distance_m = 0.0;
};
struct LeftUnfinishedEvent {
    NavStop stop;
    double distance_m = 0.0;
};
struct RerouteEvent {
    RerouteReason reason = RerouteReason::OffRoute;
};
// The three bodies are built from the request only when the event is written.
struct NeedRouteEvent {
    std::uint64_t id = 0;
    RoutePurpose purpose;
    NavRequest request;
    std::optional<std::string> session;
    bool live_traffic = false;
};
// Only the route's totals and traffic are written; a "route" event follows when it is taken.
struct FasterRouteEvent {
    NavRoute route;
    double saves_s = 0.0;
    bool take = false;
};
struct SpeedingEvent {
    double limit_kph = 0.0;
    double speed_kph = 0.0;
};
struct SpeedingEndedEvent {};
// Going offline says why the request failed; omitted when there is no reason.
struct ConnectionEvent {
    bool online = true;
    std::optional<std::string> reason;
};
struct ReturnToRouteEvent {
    double bearing_deg = 0.0;
    double distance_m = 0.0;
};
struct AlternativesEvent {
    std::vector<AlternativeRoute> routes;  // empty: withdraws earlier offers
};
struct NeedMatchEvent {
    std::uint64_t id = 0;
    MatchRequest body;
};
struct ProbeEvent {
    std::vector<ProbeSample> samples;
};
struct ReportEvent {
    Report body;
};

struct Event {
    using Variant = std::variant<StateEvent, RouteEvent, ProgressEvent, AnnouncementEvent, ArriveEvent, ApproachEvent,
                                 LeftUnfinishedEvent, RerouteEvent, NeedRouteEvent, FasterRouteEvent, SpeedingEvent,
                                 SpeedingEndedEvent, ConnectionEvent, ReturnToRouteEvent, AlternativesEvent,
                                 NeedMatchEvent, ProbeEvent, ReportEvent>;
    Variant v;

    // Any alternative converts implicitly: events.push_back(StateEvent{NavState::Guiding}).
    template <class T, class = std::enable_if_t<std::is_constructible_v<Variant, T&&> &&
                                                !std::is_same_v<std::remove_cvref_t<T>, Event>>>
    Event(T&& alternative) : v(std::forward<T>(alternative)) {}

    // The JSON "type" text.
    std::string_view type() const;

    template <class T>
    bool is() const { return std::holds_alternative<T>(v); }
    template <class T>
    const T* get() const { return std::get_if<T>(&v); }
    template <class T>
    T* get() { return std::get_if<T>(&v); }
};

// Short factories for the events built most often.
inline Event state_event(NavState s) { return StateEvent{s, std::nullopt}; }
inline Event connection_event(bool online) { return ConnectionEvent{online, std::nullopt}; }
inline Event reroute_event(RerouteReason reason) { return RerouteEvent{reason}; }

}  // namespace vesk
