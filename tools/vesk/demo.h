// The sample drive: a simulated vehicle and its driver play the host of one
// engine through the bundled trip, with the simulated routing service
// answering the engine's requests.
#pragma once

#include <cstdint>
#include <string>

namespace vesk::tool {

struct DemoOptions {
    bool json = false;
    std::string journal;
    std::string svg;
    std::uint64_t seed = 7;
};

int run_demo(DemoOptions options);

}  // namespace vesk::tool
