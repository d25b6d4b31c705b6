// The engine's requests to the routing and matching services while they wait
// for their answers, which come a second later as over a network.
#pragma once

#include <cstdint>
#include <vector>

#include "vesk/common.h"

namespace vesk::tool {

struct Pending {
    std::uint64_t id;
    bool match;     // a map-match request, else a route request
    Value request;  // the route request's body
    std::int64_t due;
};

class Requests {
public:
    void add(Pending p) { waiting_.push_back(std::move(p)); }

    // The requests whose answers are due by `now`, in the order they were made.
    std::vector<Pending> take_due(std::int64_t now) {
        std::vector<Pending> due;
        for (std::size_t i = 0; i < waiting_.size();) {
            if (waiting_[i].due > now) {
                ++i;
                continue;
            }
            due.push_back(std::move(waiting_[i]));
            waiting_.erase(waiting_.begin() + static_cast<std::ptrdiff_t>(i));
        }
        return due;
    }

private:
    std::vector<Pending> waiting_;
};

}  // namespace vesk::tool
