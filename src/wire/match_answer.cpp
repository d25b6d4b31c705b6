// Reading the map-matching service's answer: the matched stretch, the road
// ahead and their stretches, joined by core into a free drive's road.

#include "wire/match_answer.h"

#include <string>
#include <vector>

#include "core/geo.h"
#include "wire/route_answer.h"

namespace vesk {

namespace free_drive {

namespace {

using Found = std::optional<json::View>;  // a member that may be missing

// Looks a key up only inside a present object, so a missing parent gives a missing member and
// lookups can chain through absent parts without checks.
Found member_of(Found object, std::string_view key) { return object ? object->find(key) : std::nullopt; }

// A missing part, a missing "shape" or a shape that is not a string all give an empty point list,
// not a fault; only a string reaches the polyline decoder.
std::vector<LngLat> shape_of(Found part) {
    const Found shape = member_of(part, "shape");
    const std::optional<std::string_view> text = shape ? shape->as_string() : std::nullopt;
    if (!text) return {};
    return geo::decode_polyline(*text);
}

// A speed limit in km/h: a number above 0, anything else unknown.
std::optional<double> limit_of(Found v) {
    if (!v) return std::nullopt;
    const std::optional<double> limit = v->as_f64();
    // Zero, negative and non-number limits all count as unknown: 0 gives nullopt while 50 gives
    // 50.
    if (limit && *limit > 0.0) return limit;
    return std::nullopt;
}

// A shape index of an edge: a non-negative JSON integer.
std::optional<std::uint64_t> index_of(Found v) {
    if (!v) return std::nullopt;
    return v->as_u64();
}

void matched_edges(Found matched, RoadPieces& out) {
    const Found edges = member_of(matched, "edges");
    if (!edges) return;
    for (const json::View edge : edges->elements()) {
        if (!edge.is_object()) continue;
        // A missing begin index counts as 0.
        const std::uint64_t b = index_of(edge.find("begin_shape_index")).value_or(0);
        // A missing end counts as the begin, so an edge with neither index covers just index 0.
        const std::uint64_t e = index_of(edge.find("end_shape_index")).value_or(b);
        // An edge whose end comes before its begin adds nothing at all: no name, limit or tunnel.
        if (e < b) continue;
        // Only the first entry of a non-empty names array is kept, and only when it is a text.
        if (const Found names = edge.find("names"); names && names->is_array() && names->size() > 0) {
            if (const auto name = (*names->elements().begin()).as_string())
                out.matched_names.push_back(NameStretch{b, e, std::string(*name)});
        }
        // Every edge that gets this far adds a limit stretch, even an unknown one, so
        // matched_limits gets one entry per kept edge.
        out.matched_limits.push_back(SpeedLimitStretch{b, e, limit_of(edge.find("speed_limit"))});
        const Found tunnel = edge.find("tunnel");
        // A tunnel flag that is missing or not a boolean counts as false.
        if (tunnel && tunnel->as_bool().value_or(false)) out.matched_tunnels.push_back(TunnelStretch{b, e});
    }
}

void ahead_stretches(Found ahead, RoadPieces& out) {
    // Name stretches whose value is not a text are dropped; the stretch lists themselves are read
    // by route::stretches.
    for (const route::Stretch& s : route::stretches(member_of(ahead, "names"))) {
        const std::optional<std::string_view> name = s.value ? s.value->as_string() : std::nullopt;
        if (name) out.ahead_names.push_back(NameStretch{s.begin, s.end, std::string(*name)});
    }
    Found attributes = member_of(ahead, "attributes");
    // An attributes member that is not an object counts as absent, so both lists below come out
    // empty.
    if (attributes && !attributes->is_object()) attributes = std::nullopt;
    for (const route::Stretch& s : route::stretches(member_of(attributes, "speed_limits")))
        out.ahead_limits.push_back(SpeedLimitStretch{s.begin, s.end, limit_of(s.value)});
    for (const route::Stretch& s : route::stretches(member_of(attributes, "tunnels")))
        out.ahead_tunnels.push_back(TunnelStretch{s.begin, s.end});
}

RoadPieces pieces_of(json::View answer) {
    Found matched = answer.find("matched");
    // A matched or ahead part that is not an object counts as absent, so the helpers below only
    // ever see objects or nothing.
    if (matched && !matched->is_object()) matched = std::nullopt;
    Found ahead = answer.find("ahead");
    if (ahead && !ahead->is_object()) ahead = std::nullopt;
    RoadPieces pieces;
    pieces.matched = shape_of(matched);
    pieces.ahead = shape_of(ahead);
    matched_edges(matched, pieces);
    ahead_stretches(ahead, pieces);
    return pieces;
}

}  // namespace

FreeRoadResult road_from_match(json::View answer) {
    FreeRoadResult result;
    result.road = join_road(pieces_of(answer));
    // The error is set only when join_road gives no road; session and probes are read either way.
    if (!result.road) result.error = "no road";
    if (const Found s = answer.find("session")) {
        // An empty session text counts as no session.
        if (const auto text = s->as_string(); text && !text->empty()) result.session = std::string(*text);
    }
    if (const Found p = answer.find("probes")) result.probes = p->as_bool();
    return result;
}

}  // namespace free_drive

}  // namespace vesk
