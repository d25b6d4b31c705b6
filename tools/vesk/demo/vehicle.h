// The simulated vehicle on its way: where it is along the way, how fast it
// goes, which way it faces, and the highest speed it may drive at each metre.
// The driver decides where it goes; the vehicle only rolls and steers.
#pragma once

#include <vector>

#include "vesk/demo/way.h"
#include "vesk/geometry.h"

namespace vesk::tool {

class Vehicle {
public:
    Path way;
    double along = 0;         // metres along the way
    Point pos;                // where the vehicle is
    double speed = 0;         // m/s
    double accel = 0;         // m/s², forward
    double heading = 0;       // degrees from north
    double heading_rate = 0;  // degrees per second, positive clockwise
    double driven = 0;        // metres since the start

    // A new way to follow, `along` metres into it; its speeds are planned anew.
    void follow(Path next, double at);

    // Highest speed at each metre of the way: the limit (or the driver's
    // excess), slower into corners, down to standstill at each halt.
    void plan_speeds();
    // The highest speed here, crawling on towards a halt rather than stopping short of it.
    double cap_at(double s) const;
    // The along-distance of the next place where the vehicle stops.
    double next_halt() const;

    // One step at no more than `cap`: moves along and stops at the next halt.
    struct Roll {
        double speed;
        bool halted;
    };
    Roll roll(double cap, double dt);
    // Takes the speed a roll came to and the place along the (maybe new) way.
    void settle(double v, double dt);
    // Turns towards the way's direction at most 45 degrees a second; returns that direction.
    double steer(double dt);
    // Stands still.
    void stand(double dt);

private:
    std::vector<double> caps_;  // m/s every two metres along the way
};

}  // namespace vesk::tool
