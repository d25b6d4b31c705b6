#include "core/free_drive.h"

#include <utility>
#include <vector>

namespace vesk {

namespace {

NavRoute road_route(NavLeg leg, std::string_view language) {
    const double length = leg.length();
    std::vector<NavLeg> legs;
    legs.push_back(std::move(leg));
    NavRoute route = NavRoute::from_legs(std::move(legs));
    route.length_m = length;
    route.time_s = 0.0;
    route.language = std::string(language);
    return route;
}

}  // namespace

NavRoute FreeRoad::into_route(std::string_view language) const& { return road_route(leg, language); }

NavRoute FreeRoad::into_route(std::string_view language) && { return road_route(std::move(leg), language); }

}  // namespace vesk
