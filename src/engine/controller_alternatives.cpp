// Alternatives of the start answer and faster routes found by traffic checks.
#include <utility>

#include "engine/controller.h"
#include "wire/route_answer.h"

namespace vesk {

// Builds one entry per offered alternative, with its time and length differences against the first
// leg of the route in use. An empty event results when nothing is offered, there is no route, or
// the route has no legs. Example: an alternative of 900 s and 12000 m against a first leg of 840 s
// and 11000 m gives +60 s and +1000 m.
Event NavController::alternatives_event() const {
    AlternativesEvent event;
    if (!offered_alternatives || !in_use.route || in_use.route->legs.empty()) return event;
    // Differences are against the first leg only: alternatives concern the way to the first stop.
    const NavLeg& first = in_use.route->legs.front();
    const std::vector<NavLeg>& legs = offered_alternatives->legs;
    event.routes.reserve(legs.size());
    for (std::size_t i = 0; i < legs.size(); ++i) {
        const NavLeg& a = legs[i];
        // The index i is the alternative's position in the offer, the same number that
        // choose_alternative takes.
        event.routes.push_back(AlternativeRoute{a.shape, i, a.time_s, a.length_m, a.time_s - first.time_s,
                                                a.length_m - first.length_m, a.has_toll, a.has_highway,
                                                a.has_ferry});
    }
    return event;
}

std::vector<Event> NavController::choose_alternative(std::uint32_t index) {
    return call([&] { return call_line::choose_alternative(index, now); }, [&](std::vector<Event>& events) {
        // An offer whose time or distance window has run out is closed before the choice is looked
        // at.
        check_alt_window(events);
        if (nav_state != NavState::Guiding || stop_book.current_leg() != 0 || !offered_alternatives) return;

        // The offer is moved out and reset first. Without a route it stays dropped, while an index
        // out of range puts it back unchanged.
        OfferedAlternatives offer = std::move(*offered_alternatives);
        offered_alternatives.reset();
        if (!in_use.route) return;
        if (index >= offer.legs.size() || in_use.route->legs.empty()) {
            offered_alternatives = std::move(offer);
            return;
        }

        // The chosen leg becomes the first leg; the former first leg takes its place in the offer.
        NavRoute next = *in_use.route;
        NavLeg& first = next.legs.front();
        NavLeg& chosen = offer.legs[index];
        // After the swap, first holds the chosen leg and chosen holds the old first leg inside the
        // offer, so the totals below add new minus old. Example: route 3000 s, old first leg 1000
        // s, chosen leg 900 s gives 3000 + (900 − 1000) = 2900 s.
        std::swap(first, chosen);
        next.length_m = next.length_m + (first.length_m - chosen.length_m);
        next.time_s = next.time_s + (first.time_s - chosen.time_s);
        // The flags are rebuilt from every leg, because the dropped leg's flag may still hold for
        // another leg.
        next.has_toll = next.has_highway = next.has_ferry = false;
        for (const NavLeg& leg : next.legs) {
            next.has_toll = next.has_toll || leg.has_toll;
            next.has_highway = next.has_highway || leg.has_highway;
            next.has_ferry = next.has_ferry || leg.has_ferry;
        }
        take(std::move(next), 0, events);
        events.push_back(RerouteEvent{RerouteReason::Alternative});
        // The offer is put back only after take, so the new alternatives event lists the swapped
        // offer.
        offered_alternatives = std::move(offer);
        events.push_back(alternatives_event());
    });
}

std::vector<Event> NavController::accept_faster() {
    return call([&] { return call_line::plain("accept_faster", now); }, [&](std::vector<Event>& events) {
        if (nav_state == NavState::Guiding && faster_route) {
            // The held route is moved out and reset, so it can be accepted only once; it is taken
            // from the stop book's current leg.
            NavRoute faster = std::move(*faster_route);
            faster_route.reset();
            take(std::move(faster), stop_book.current_leg(), events);
            events.push_back(RerouteEvent{RerouteReason::Traffic});
        }
    });
}

void NavController::judge_faster(NavRoute found, double left_s, std::vector<Event>& events) {
    // Without a snapshot, or with the one already driven on, nothing has changed.
    const std::optional<std::string> snapshot = traffic_snapshot(found);
    if (!snapshot) return;
    if (in_use.route) {
        if (const std::optional<std::string> current = traffic_snapshot(*in_use.route);
            current && *current == *snapshot)
            return;
    }
    // left_s is the time left on the route in use. Example: left_s 1800 s and found 1500 s give
    // saved 300 s; with faster_by_s 120 and faster_share 0.1 both 300 ≥ 120 and 300 ≥ 180 hold, so
    // the route counts as faster.
    const double saved = left_s - found.time_s;
    // A NaN on either side fails the comparisons: not faster.
    if (!(saved >= options.faster_by_s && saved >= left_s * options.faster_share)) return;
    const bool take_now = options.auto_traffic_reroute;
    events.push_back(FasterRouteEvent{found, saved, take_now});
    if (take_now) {
        take(std::move(found), stop_book.current_leg(), events);
        events.push_back(RerouteEvent{RerouteReason::Traffic});
    } else {
        // When it is not taken at once, the route is held for accept_faster, replacing any route
        // held before.
        faster_route = std::move(found);
    }
}

}  // namespace vesk
