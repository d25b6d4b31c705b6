// Side-by-side measurements, every figure a ratio taken in the same run:
//  - reading route answers and a float-heavy document into the answer
//    document the engine reads them with, against RapidJSON's DOM
//    (full-precision floats) and simdjson's DOM, with every number checked;
//  - writing "route" and "progress" events, against RapidJSON's Writer
//    writing the same values;
//  - the fix loop: vesk_update against writing the events it returns, and
//    against the length of the leg; operator new calls per vesk_update, and
//    every allocation beyond the returned text of quiet and busy fixes;
//  - whole calls as a host makes them: vesk_route_parse and vesk_route_answer
//    from 1k to 200k shape points against the same job done with RapidJSON,
//    the reading part against simdjson; the stop calls at 100, 1k and 10k
//    stops; the fixes per second of a fleet of handles on one core;
//  - memory: bytes held at the peak of the large calls, peak RSS while guiding
//    a long route, and RSS over a 24-hour drive (measured in child processes
//    of this program, so nothing else is counted).
// Prints one table; bench/run builds and runs it.
//
// The parts live in bench/compare/, one header each, all in this one program
// (the counting allocator replaces the process's own): the documents, the
// benchmarks (reading, writing, the fix loop, whole calls, stops, the fleet,
// memory), the RapidJSON reference programs (rapidjson_events.h here,
// ../rapidjson_route.h shared with host_calls), the table and the profiler
// modes.

#include "compare/counting_allocator.h"
#include "compare/documents.h"
#include "compare/fix_loop.h"
#include "compare/fleet.h"
#include "compare/memory.h"
#include "compare/profile.h"
#include "compare/rapidjson_events.h"
#include "compare/reading.h"
#include "compare/stops.h"
#include "compare/table.h"
#include "compare/whole_calls.h"
#include "compare/writing.h"

int main(int argc, char** argv) {
    if (argc > 1 && std::strncmp(argv[1], "--profile=", 10) == 0)
        return profile(argv[1] + 10, argc > 2 ? std::atoi(argv[2]) : 100,
                       argc > 3 ? static_cast<std::size_t>(std::atol(argv[3])) : 10000);
    if (argc > 1 && std::strcmp(argv[1], "--memory-peak") == 0) return memory_peak();
    if (argc > 1 && std::strcmp(argv[1], "--memory-day") == 0) return memory_day();
    if (argc > 1 && std::strcmp(argv[1], "--memory-calls") == 0) return memory_calls();
    benchmark::Initialize(&argc, argv);
    std::fputs("preparing documents\n", stderr);
    check_ours();
    check_rapidjson();
    check_simdjson();
    prepare_written();
    check_whole_calls();
    register_all();
    Collector got;
    benchmark::RunSpecifiedBenchmarks(&got);
    benchmark::Shutdown();
    std::fputc('\n', stderr);
    return table(got);
}
