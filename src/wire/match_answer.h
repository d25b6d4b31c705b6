// The reader of the map-matching service's answer: a parsed answer document
// becomes the free drive's road (core/free_drive.h).
#pragma once

#include "core/free_drive.h"
#include "json/document.h"

namespace vesk {

namespace free_drive {

// Reads a map-match answer leniently (missing or mistyped members count as
// absent, malformed edges and stretches are skipped) and joins its pieces
// (join_road). Fails with "no road" when the matched and ahead
// shapes together have fewer than two points.
FreeRoadResult road_from_match(json::View answer);

}  // namespace free_drive

using free_drive::road_from_match;

}  // namespace vesk
