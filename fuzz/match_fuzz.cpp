// libFuzzer entry: see fuzz/targets.h.
#include <cstdio>
#include <cstdlib>

#include "targets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // An empty text means every checked output was well formed.
    const std::string fault = vesk::fuzz::match_target(data, size);
    if (!fault.empty()) {
        std::fprintf(stderr, "match: %s\n", fault.c_str());
        // Aborting makes libFuzzer save this input as a crash.
        std::abort();
    }
    return 0;
}
