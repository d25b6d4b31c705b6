// The bodies the engine hands the host to send to the services: the three
// bodies of a route request, the map-match request and the report.
#pragma once

#include <optional>
#include <string>

#include "core/report.h"
#include "core/request.h"
#include "json/writer.h"

namespace vesk {

// Plain directions request ("locations" with "lon", costing options for the avoid list).
void write_spath_body(json::Writer& w, const NavRequest& request);
// Start, stop positions and guidance settings only.
void write_superroute_body(json::Writer& w, const NavRequest& request);
// Stops with their ids, the service's session and the traffic mode.
void write_open_body(json::Writer& w, const NavRequest& request, const std::optional<std::string>& session,
                     bool live);

// The points with the trip's settings; the host's extra members win over ours,
// the session over both.
void write_json(json::Writer& w, const MatchRequest& match);

// The body of a "report" event.
void write_json(json::Writer& w, const Report& report);

}  // namespace vesk
