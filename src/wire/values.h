// JSON forms of the engine's small values: positions, fixes and their place
// on the route, progress, announcements, the motion filter's state and speed
// samples. Every object is written with its keys in ascending order.
#pragma once

#include "core/geo.h"
#include "core/motion.h"
#include "core/probes.h"
#include "core/progress.h"
#include "core/snap.h"
#include "core/voice.h"
#include "json/reader.h"
#include "json/value.h"
#include "json/writer.h"

namespace vesk {

// {"lat":..,"lng":..}
void write_json(json::Writer& w, const LngLat& p);

// A position written as [lng, lat] or as an object with "lng" and "lat"
// (both required; other members skipped). Faults name "struct LngLat"; a
// latitude beyond +-90 or a longitude beyond +-180 is an invalid value.
LngLat read_lnglat(json::Reader& r);

// The "snapped" object of a progress.
void write_json(json::Writer& w, const Snapped& s);
// Journal form: "accuracy", "at", "course", "speed", "time"; absent values as null.
void write_json(json::Writer& w, const NavFix& f);

// {"bearing_deg":..,"distance_m":..}
void write_json(json::Writer& w, const ReturnToRoute& r);
// The "progress" object of the progress event.
void write_json(json::Writer& w, const NavProgress& p);

// The inner object of the announcement event: "kind", "leg", "maneuver", "text".
void write_json(json::Writer& w, const Announcement& a);

// The journal snapshot form: one member per field, keys in ascending order.
void write_json(json::Writer& w, const MotionFilter& filter);

// One element of the "probe" event's samples.
void write_json(json::Writer& w, const ProbeSample& s);

// A copied map written member by member (already in key order), without building a Value.
void write_object(json::Writer& w, const json::Object& object);

}  // namespace vesk
