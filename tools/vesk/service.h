// The simulated routing service: answers route requests by cutting the bundled
// route from the vehicle's position, joined to it by a short connector when the
// vehicle is away from it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "vesk/common.h"
#include "vesk/geometry.h"

namespace vesk::tool {

struct ServiceLeg {
    std::vector<Point> shape;
    std::vector<double> cum;
    Array maneuvers;
    Value attributes;
};

class RouteService {
public:
    bool load(const std::string& text, std::string& error);

    std::size_t leg_count() const { return legs_.size(); }
    const std::string& bundled_text() const { return answer_text_; }

    // The answer text for one request, or nothing when the service cannot route it.
    std::optional<std::string> answer(const Value& request) const;

private:
    static Value summary(double length_m, double time_s);
    static Value whole(const ServiceLeg& leg, double& length_m, double& time_s);
    // The rest of a leg from the point nearest to the vehicle, with a
    // connector from the vehicle to it when the vehicle is off the leg.
    static Value cut(const ServiceLeg& leg, Point at, std::optional<double> course, double& length_m, double& time_s);

    std::string answer_text_;
    Value answer_;
    const Value* trip_ = nullptr;
    std::vector<ServiceLeg> legs_;
};

}  // namespace vesk::tool
