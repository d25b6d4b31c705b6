// The JSON form of the controller's output: each event as an object, keys
// ascending at every depth, and the event array every operation returns.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "core/events.h"
#include "json/writer.h"

namespace vesk {

// One entry of the "alternatives" event.
void write_json(json::Writer& w, const AlternativeRoute& alternative);

// The event's JSON object, "type" last.
void write_json(json::Writer& w, const Event& event);

// Every event in list order as one compact JSON array ("[]" when empty).
void write_json(json::Writer& w, const std::vector<Event>& events);
std::string events_json(const std::vector<Event>& events);
// About the length of that array, so that its text is allocated once.
std::size_t events_size_hint(const std::vector<Event>& events);

}  // namespace vesk
