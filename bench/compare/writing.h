// Writing: our writer against the RapidJSON program on the same events.
#pragma once

#include "compare/common.h"
#include "compare/reading.h"
#include "compare/rapidjson_events.h"

namespace {

using namespace vesk;
using namespace vesk::bench;

// The events written: the "route" event of each answer, and a "progress"
// event from a controller guiding a trip of three stops.
struct Written {
    std::unique_ptr<Event> event;
    bool same_values = false;  // both writers' texts read back to the same value
};

std::map<int, Written> g_written;  // 0: progress; otherwise the answer's points

std::string write_ours(const Event& e) {
    json::Writer w;
    write_json(w, e);
    return w.take();
}

template <class E>
std::string write_theirs(const E& e) {
    rapidjson::StringBuffer sb;
    RjWriter w(sb);
    rj_event(w, e);
    return std::string(sb.GetString(), sb.GetSize());
}

std::unique_ptr<Event> progress_event_sample() {
    // A leg to each of three stops; the vehicle a third of the way along the first.
    std::vector<test::TestLeg> legs;
    LngLat from{13.0, 52.0};
    for (int i = 0; i < 3; ++i) {
        auto shape = test::straight_shape(from, 80.0 + 10.0 * i, 3000.0, 301);
        from = shape.back();
        test::TestLeg leg = test::simple_leg(std::move(shape), 14.0);
        leg.speed_limits.emplace_back(0, 300, 70.0);
        legs.push_back(std::move(leg));
    }
    NavController c{NavOptions{}};
    test::Driver d(c);
    d.start_with(legs);
    std::int64_t t = 1000;
    std::vector<Event> events = d.drive(legs[0].shape, 0.0, 1000.0, t, 14.0);
    for (auto it = events.rbegin(); it != events.rend(); ++it)
        if (it->is<ProgressEvent>()) return std::make_unique<Event>(*it);
    return nullptr;
}

void prepare_written() {
    for (int points : {10000, 100000}) {
        const auto parsed = json::parse_document(answer(points).text);
        auto route = read_superroute_answer(parsed.document->root());
        Written& w = g_written[points];
        w.event = std::make_unique<Event>(RouteEvent{std::move(*route.route)});
        w.same_values = json::parse(write_ours(*w.event)).value ==
                        json::parse(write_theirs(*w.event->get<RouteEvent>())).value;
    }
    Written& w = g_written[0];
    w.event = progress_event_sample();
    w.same_values = w.event && json::parse(write_ours(*w.event)).value ==
                                   json::parse(write_theirs(*w.event->get<ProgressEvent>())).value;
}

void BM_WriteRapidJson(benchmark::State& state, int which) {
    const Event& e = *g_written.at(which).event;
    json::Writer ours;
    rapidjson::StringBuffer sb;
    paired(
        state,
        [&] {
            json::Writer& w = ours;
            w.clear();
            write_json(w, e);
            benchmark::DoNotOptimize(w.str().data());
        },
        [&] {
            sb.Clear();
            RjWriter w(sb);
            if (const auto* r = e.get<RouteEvent>()) rj_event(w, *r);
            else rj_event(w, *e.get<ProgressEvent>());
            benchmark::DoNotOptimize(sb.GetString());
        });
}

}  // namespace
