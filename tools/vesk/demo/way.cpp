/*
 * Builds the demo's Path from JSON. path_from_route appends each leg's shape and then paints that
 * leg's speed-limit and tunnel stretches by shape index. road_from_match decodes one six-digit
 * polyline from a map-match answer. Both record a halt at the end of what they add. along_vertex
 * maps a place back to an along-distance on the finished path.
 */
#include "vesk/demo/way.h"

#include "json/parse.h"

namespace vesk::tool {

// Each stretch is an array [begin, end, value] of shape indices, and segments begin to end-1,
// shifted by offset, are set. With offset 5 and [2, 4, 50], segments 7 and 8 get 50 km/h. Entries
// with fewer than two items, or with a missing or negative begin or an end below begin, are
// skipped.
void apply_stretches(Path& path, const Value* list, std::size_t offset, bool is_tunnel) {
    if (!list || !list->as_array()) return;
    for (const Value& s : *list->as_array()) {
        const Array* e = s.as_array();
        if (!e || e->size() < 2) continue;
        const double b = num_or(&(*e)[0], -1);
        const double en = num_or(&(*e)[1], -1);
        if (b < 0 || en < b) continue;
        for (std::size_t i = offset + static_cast<std::size_t>(b);
             i < offset + static_cast<std::size_t>(en) && i < path.limit_kph.size(); ++i) {
            if (is_tunnel) path.tunnel[i] = 1;
            else if (e->size() > 2) path.limit_kph[i] = num_or(&(*e)[2], kNaN);
        }
    }
}

Path path_from_route(const Value& route) {
    Path path;
    const Value* legs = route.find("legs");
    if (!legs || !legs->as_array()) return path;
    for (const Value& leg : *legs->as_array()) {
        std::vector<Point> shape;
        if (const Value* s = leg.find("shape"); s && s->as_array()) {
            for (const Value& p : *s->as_array()) {
                if (const Array* xy = p.as_array(); xy && xy->size() == 2)
                    shape.push_back({num_or(&(*xy)[0], 0), num_or(&(*xy)[1], 0)});
            }
        }
        if (shape.empty()) continue;
        // A leg whose first point lies within 0.5 m of the path's end counts as joined, the same
        // threshold at which add_points drops that point, so its index 0 maps to the existing last
        // vertex. With 10 points already, a joined leg gets offset 9 and a separate one offset 10.
        const bool joined = !path.pts.empty() && distance_m(path.pts.back(), shape.front()) < 0.5;
        const std::size_t offset = path.pts.empty() ? 0 : (joined ? path.pts.size() - 1 : path.pts.size());
        // leg_start is taken before the points are added and halts after, so they hold the
        // along-distances of the leg's first and last point.
        path.leg_start.push_back(path.length());
        path.add_points(shape);
        apply_stretches(path, leg.find("speed_limits"), offset, false);
        apply_stretches(path, leg.find("tunnels"), offset, true);
        path.halts.push_back(path.length());
    }
    return path;
}

bool road_from_match(const std::string& answer, Path& road, std::string& error) {
    auto match = vesk::json::parse(answer);
    if (!match.value) {
        error = "the sample map-match answer is not JSON";
        return false;
    }
    const Value* ahead = match.value->find("ahead");
    std::vector<Point> shape = decode_polyline6(str_or(ahead ? ahead->find("shape") : nullptr, ""));
    if (shape.size() < 2) {
        error = "the sample map-match answer has no road ahead";
        return false;
    }
    road.add_points(shape);
    apply_stretches(road, path_of(*ahead, {"attributes", "speed_limits"}), 0, false);
    road.halts.push_back(road.length());
    return true;
}

double along_vertex(const Path& p, Point place) {
    for (std::size_t i = 0; i < p.pts.size(); ++i) {
        // The first vertex in path order within 5 m wins, so a place passed twice gives the
        // earlier distance; only vertices are tested, not points between them.
        if (distance_m(p.pts[i], place) < 5.0) return p.cum[i];
    }
    return -1;
}

}  // namespace vesk::tool
