// Where the driver of the sample drive gets it wrong, planned on the first
// route: too fast on the longest street of the first leg, and a missed turn
// on the last leg, down the street on the other side of the junction.
#pragma once

#include <string>

#include "vesk/common.h"
#include "vesk/demo/way.h"

namespace vesk::tool {

struct MissedTurn {
    double at = -1;  // metres along the way of the junction; -1 for none
    Point junction;
    std::string text = {};  // the instruction the driver misses
};

// Sets the way's too-fast stretch from the route's legs and gives the turn the driver will miss.
MissedTurn plan_trouble(const Value* legs, Path& way);

struct WrongBranch {
    Path wrong;  // the street on the other side of the junction
    Path back;   // from its end back to the planned way, should nobody reroute
};
WrongBranch wrong_branch(const Path& way, double at);

}  // namespace vesk::tool
