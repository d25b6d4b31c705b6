// The snapshot: a session's whole saved state as one JSON text, and its
// reader. The text carries its format number; a reader of another format
// refuses it. Numbers come back bit for bit: finite ones as the writer's
// shortest round-trip digits, -0 and the non-finite values as the texts
// "-0", "nan", "inf" and "-inf".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/saved_state.h"
#include "json/writer.h"

namespace vesk {

namespace snapshot {
// The format written in the member "format"; the only one read.
inline constexpr std::int64_t kFormat = 1;
}  // namespace snapshot

void write_json(json::Writer& w, const SessionState& state);

// The state in `text`, or nothing with the reason in `fault`.
std::optional<SessionState> read_snapshot(std::string_view text, std::string& fault);

}  // namespace vesk
